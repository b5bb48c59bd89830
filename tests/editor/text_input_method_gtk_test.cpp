// Text typed through GTK's input method by its code point entry (Ctrl+Shift+U, hex digits, space):
// Linux only, as that way of typing is GTK's own. The same text typed as key presses is checked on
// every system (text_test.cpp).
#include "text_test.h"

using namespace text_test;

namespace {

INSTANTIATE_TEST_SUITE_P(InputMethod, TypedName,
                         ::testing::Values(TypedCase{"ByCodePoint", Entry::CodePoint, U"\u017e\u0160\u2122",
                                                     "\x9e\x8a\x99"}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    InputMethod, Insertion,
    ::testing::Values(InsertCase{"CodePointStorable", Way::CodePoint, Field::Password, U"\u00e9", "pa\xe9"},
                      InsertCase{"CodePointUnstorable", Way::CodePoint, Field::Password, U"\u4e2d", "pa"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
