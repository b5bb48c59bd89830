// Whether the bytes of a compiled catalog (a gettext ".mo" file) can be handed to wxWidgets: every
// table and string within the file, and every translation taking the same printf arguments as its
// source text, so that neither reading the catalog nor formatting a translated message reads
// beyond what is there. wxWidgets' own reading trusts the file's offsets.
#pragma once

#include <string_view>

namespace translations {

bool IsSoundCatalog(std::string_view bytes);

} // namespace translations
