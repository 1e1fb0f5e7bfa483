# The embedded web client: the web client's build output becomes a sorted
# table compiled into the server (tools/web-assets/embed.js), so nothing is
# read from disk at run time.
#
# The output comes from `npm run build` in web/ into the build tree. Set
# VELQUIN_WEB_DIST to a folder of built files to embed those instead (no npm
# run). While web/ has no build script yet, a one-page placeholder is embedded.

find_program(VELQUIN_NODE NAMES node nodejs REQUIRED)
find_program(VELQUIN_NPM NAMES npm)
set(VELQUIN_WEB_DIST "" CACHE PATH "A built web client folder to embed instead of building web/")

set(web_source_dir ${CMAKE_SOURCE_DIR}/web)
set(web_embed_script ${CMAKE_SOURCE_DIR}/tools/web-assets/embed.js)
set(web_assets_cpp ${CMAKE_BINARY_DIR}/generated/api/web_assets.cpp)

set(web_has_build OFF)
if(EXISTS ${web_source_dir}/package.json)
  file(READ ${web_source_dir}/package.json web_package)
  string(JSON web_build_script ERROR_VARIABLE web_no_build GET "${web_package}" scripts build)
  if(NOT web_no_build)
    set(web_has_build ON)
  endif()
endif()

if(VELQUIN_WEB_DIST)
  set(web_dist ${VELQUIN_WEB_DIST})
  file(GLOB_RECURSE web_dist_files CONFIGURE_DEPENDS ${web_dist}/*)
  set(web_dist_stamp ${web_dist_files})
elseif(web_has_build)
  if(NOT VELQUIN_NPM)
    message(FATAL_ERROR "npm is needed to build the web client (scripts/install-deps.sh installs it)")
  endif()
  set(web_dist ${CMAKE_BINARY_DIR}/web-dist)
  set(web_dist_stamp ${CMAKE_BINARY_DIR}/web-dist.stamp)
  file(GLOB_RECURSE web_inputs CONFIGURE_DEPENDS
       ${web_source_dir}/src/* ${web_source_dir}/public/* ${web_source_dir}/index.html
       ${web_source_dir}/package.json ${web_source_dir}/package-lock.json
       ${web_source_dir}/vite.config.* ${web_source_dir}/tsconfig*.json)
  add_custom_command(
    OUTPUT ${web_dist_stamp}
    COMMAND ${VELQUIN_NPM} run build --silent -- --outDir ${web_dist} --emptyOutDir
    COMMAND ${CMAKE_COMMAND} -E touch ${web_dist_stamp}
    WORKING_DIRECTORY ${web_source_dir}
    DEPENDS ${web_inputs}
    COMMENT "Building the web client"
    VERBATIM)
else()
  set(web_dist ${CMAKE_BINARY_DIR}/web-placeholder)
  file(WRITE ${web_dist}/index.html
       "<!doctype html>\n<html lang=\"tr\"><head><meta charset=\"utf-8\"><title>Velquin</title></head>"
       "<body><div id=\"root\">The web client is not built yet.</div></body></html>\n")
  set(web_dist_stamp ${web_dist}/index.html)
endif()

add_custom_command(
  OUTPUT ${web_assets_cpp}
  COMMAND ${VELQUIN_NODE} ${web_embed_script} --dir ${web_dist} --out ${web_assets_cpp}
  DEPENDS ${web_dist_stamp} ${web_embed_script}
  COMMENT "Embedding the web client"
  VERBATIM)
add_custom_target(web_assets_generated DEPENDS ${web_assets_cpp})
target_sources(quillow_http PRIVATE ${web_assets_cpp})
add_dependencies(quillow_http web_assets_generated)

# The tests embed a small folder of their own through the same script, and
# check that a file kind without a media type stops the build.
if(TARGET http_tests)
  set(page_fixture_cpp ${CMAKE_BINARY_DIR}/generated/api/page_fixture_assets.cpp)
  file(GLOB_RECURSE page_fixture_files CONFIGURE_DEPENDS ${VELQUIN_SERVER_DIR}/tests/http/page_fixture/*)
  add_custom_command(
    OUTPUT ${page_fixture_cpp}
    COMMAND ${VELQUIN_NODE} ${web_embed_script} --dir ${VELQUIN_SERVER_DIR}/tests/http/page_fixture
            --out ${page_fixture_cpp} --namespace quillow_testing --function page_fixture_assets
    DEPENDS ${page_fixture_files} ${web_embed_script}
    COMMENT "Embedding the page test folder"
    VERBATIM)
  target_sources(http_tests PRIVATE ${page_fixture_cpp})

  add_test(NAME page_assets_refuse_unknown_file_kinds
           COMMAND ${VELQUIN_NODE} ${web_embed_script}
                   --dir ${VELQUIN_SERVER_DIR}/tests/http/page_fixture_refused
                   --out ${CMAKE_BINARY_DIR}/page_fixture_refused.cpp)
  # Passes only on the refusal's own text (the script exits 1 with it).
  set_tests_properties(page_assets_refuse_unknown_file_kinds PROPERTIES
    PASS_REGULAR_EXPRESSION "notes\\.txt: no media type for \"\\.txt\"")
endif()
