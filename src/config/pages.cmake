# Builds the pages with Vite into the build folder and turns them into the
# embedded page table (library vmq_config_pages). Needs web/node_modules, which
# scripts/setup installs from web/package-lock.json.
find_program(VMQ_NODE node REQUIRED)
set(VMQ_WEB_DIR ${PROJECT_SOURCE_DIR}/web)
set(VMQ_WEB_DIST ${CMAKE_CURRENT_BINARY_DIR}/web-dist)
set(VMQ_PAGES_CPP ${CMAKE_CURRENT_BINARY_DIR}/embedded_pages.cpp)
if(VMQ_SELF_CHECK)
  set(VMQ_WEB_SELF_CHECK 1)
else()
  set(VMQ_WEB_SELF_CHECK 0)
endif()

if(NOT EXISTS ${VMQ_WEB_DIR}/node_modules/vite/bin/vite.js)
  message(WARNING "web/node_modules is missing: run scripts/setup before building the launcher")
endif()

# Rebuilds the pages when an option changes in an existing build folder.
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/pages-options.txt
     CONTENT "self-check=${VMQ_WEB_SELF_CHECK}\nsite-origin=${VMQ_SITE_ORIGIN}\nemote-base=${VMQ_EMOTE_BASE}\nemotes=${VMQ_EMOTES}\n")

file(GLOB_RECURSE VMQ_WEB_SOURCES CONFIGURE_DEPENDS ${VMQ_WEB_DIR}/src/* ${VMQ_WEB_DIR}/public/*
     ${VMQ_WEB_DIR}/*.html)
set(VMQ_WEB_INPUTS ${VMQ_WEB_SOURCES} ${VMQ_WEB_DIR}/vite.config.js ${VMQ_WEB_DIR}/package.json
    ${VMQ_WEB_DIR}/package-lock.json ${VMQ_WEB_DIR}/scripts/embed.mjs ${VMQ_WEB_DIR}/scripts/emote-settings.mjs
    ${CMAKE_CURRENT_BINARY_DIR}/pages-options.txt)

add_custom_command(
  OUTPUT ${VMQ_PAGES_CPP}
  COMMAND ${CMAKE_COMMAND} -E env VMQ_SELF_CHECK=${VMQ_WEB_SELF_CHECK} VMQ_WEB_OUT_DIR=${VMQ_WEB_DIST}
          VMQ_SITE_ORIGIN=${VMQ_SITE_ORIGIN} VMQ_EMOTE_BASE=${VMQ_EMOTE_BASE} "VMQ_EMOTES=${VMQ_EMOTES}"
          ${VMQ_NODE} ${VMQ_WEB_DIR}/node_modules/vite/bin/vite.js build --logLevel warn
  COMMAND ${VMQ_NODE} ${VMQ_WEB_DIR}/scripts/embed.mjs ${VMQ_WEB_DIST} ${VMQ_PAGES_CPP}
  DEPENDS ${VMQ_WEB_INPUTS}
  WORKING_DIRECTORY ${VMQ_WEB_DIR}
  COMMENT "Building the pages and the embedded page table"
  VERBATIM)

add_library(vmq_config_pages STATIC ${VMQ_PAGES_CPP})
target_link_libraries(vmq_config_pages PUBLIC vmq_config)
