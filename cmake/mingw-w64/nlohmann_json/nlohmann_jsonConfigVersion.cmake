# The version is that of the Debian package whose headers are used.
include(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
