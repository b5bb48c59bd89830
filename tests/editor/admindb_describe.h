// "admindb" bytes told as readable lines, so that a test comparing two files says which record
// and field differ rather than printing two byte dumps.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admindb_bytes.h"

namespace gui_test {

// The count, one line per whole record (each text field escaped up to its trailing zeros, the
// permission bytes that are not 0) and any bytes after them. Two files have the same lines exactly
// when they have the same bytes.
std::vector<std::string> DescribeAdminDb(const testing_support::Bytes& bytes);

// Whether the bytes are the expected ones; a difference is told as the first differing lines of
// DescribeAdminDb.
::testing::AssertionResult SameAdminDb(const testing_support::Bytes& actual,
                                       const testing_support::Bytes& expected);

} // namespace gui_test
