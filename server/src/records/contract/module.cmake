quillow_module(NAME contract LAYER records DEPS expected json text)

# The contract records are generated from schema/*.json by
# tools/contract-gen (plain Node.js) into the build tree: one header per
# schema file, the request readers, the umbrella records.hpp and one source.
# The by-name table that the golden tests drive goes to a folder only the
# tests see.
find_program(VELQUIN_NODE NAMES node nodejs REQUIRED)
set(contract_schema_dir ${CMAKE_SOURCE_DIR}/schema)
set(contract_gen_dir ${CMAKE_SOURCE_DIR}/tools/contract-gen)
set(contract_out_dir ${CMAKE_BINARY_DIR}/generated/contract)
set(contract_tests_dir ${CMAKE_BINARY_DIR}/generated-tests)
file(GLOB contract_schema_files CONFIGURE_DEPENDS ${contract_schema_dir}/*.json)
file(GLOB contract_gen_files CONFIGURE_DEPENDS ${contract_gen_dir}/*.js)
set(contract_generated
    ${contract_out_dir}/record_io.hpp
    ${contract_out_dir}/request_readers.hpp
    ${contract_out_dir}/records.hpp
    ${contract_out_dir}/records.cpp)
foreach(schema_file IN LISTS contract_schema_files)
  get_filename_component(unit ${schema_file} NAME_WE)
  list(APPEND contract_generated ${contract_out_dir}/${unit}.hpp)
endforeach()
set(contract_by_name ${contract_tests_dir}/contract/records_by_name.hpp)
add_custom_command(
  OUTPUT ${contract_generated} ${contract_by_name}
  COMMAND ${VELQUIN_NODE} ${contract_gen_dir}/gen.js
          --schema ${contract_schema_dir}
          --host-header ${VELQUIN_SERVER_DIR}/src/records/contract/host.hpp
          --cpp ${CMAKE_BINARY_DIR}/generated
          --cpp-tests ${contract_tests_dir}
  DEPENDS ${contract_schema_files} ${contract_gen_files}
          ${VELQUIN_SERVER_DIR}/src/records/contract/host.hpp
  COMMENT "Generating the contract records from schema/"
  VERBATIM)
add_custom_target(contract_generated DEPENDS ${contract_generated} ${contract_by_name})
target_sources(quillow_contract PRIVATE ${contract_generated})
add_dependencies(quillow_contract contract_generated)
target_include_directories(contract_tests PRIVATE ${contract_tests_dir})
add_dependencies(contract_tests contract_generated)
