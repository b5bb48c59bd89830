# The version is that of the Debian package whose headers are used.
include(/usr/share/cmake/CLI11/CLI11ConfigVersion.cmake)
