# nlohmann/json for the Windows cross build: Debian's headers, without Debian's config
# (see HeaderOnly.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/../HeaderOnly.cmake)
admin_host_header_only_target(nlohmann_json::nlohmann_json nlohmann)
