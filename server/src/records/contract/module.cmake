quillow_module(NAME contract LAYER records DEPS json text)

# The contract records are generated from schema/*.json by
# tools/contract-gen (plain Node.js) into the build tree.
find_program(VELQUIN_NODE NAMES node nodejs REQUIRED)
set(contract_schema_dir ${CMAKE_SOURCE_DIR}/schema)
set(contract_gen_dir ${CMAKE_SOURCE_DIR}/tools/contract-gen)
set(contract_out_dir ${CMAKE_BINARY_DIR}/generated/contract)
file(GLOB contract_schema_files CONFIGURE_DEPENDS ${contract_schema_dir}/*.json)
file(GLOB contract_gen_files CONFIGURE_DEPENDS ${contract_gen_dir}/*.js)
set(contract_generated
    ${contract_out_dir}/records.hpp
    ${contract_out_dir}/records.cpp
    ${contract_out_dir}/records_by_name.hpp)
add_custom_command(
  OUTPUT ${contract_generated}
  COMMAND ${VELQUIN_NODE} ${contract_gen_dir}/gen.js
          --schema ${contract_schema_dir}
          --host-header ${VELQUIN_SERVER_DIR}/src/records/contract/host.hpp
          --cpp ${CMAKE_BINARY_DIR}/generated
  DEPENDS ${contract_schema_files} ${contract_gen_files}
          ${VELQUIN_SERVER_DIR}/src/records/contract/host.hpp
  COMMENT "Generating the contract records from schema/"
  VERBATIM)
add_custom_target(contract_generated DEPENDS ${contract_generated})
target_sources(quillow_contract PRIVATE ${contract_generated})
add_dependencies(quillow_contract contract_generated)
