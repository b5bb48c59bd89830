// The text tests' cases, shared with the cases that only GTK's input method can type
// (text_input_method_gtk_test.cpp).
#pragma once

#include "editor_fixture.h"

#include <ostream>
#include <string>

namespace text_test {

class TextTest : public gui_test::EditorTest {};

enum class Entry { Keys, CodePoint };

struct TypedCase {
    const char* name;
    Entry entry;
    std::u32string typed;
    std::string stored; // Windows-1252
    friend std::ostream& operator<<(std::ostream& os, const TypedCase& c) { return os << c.name; }
};

// Two source files name this class, so it stays outside an unnamed namespace: there each would get
// its own type, and its cases would not reach the shared test body.
class TypedName : public TextTest, public ::testing::WithParamInterface<TypedCase> {};

enum class Way { Keys, CodePoint, ControlV, PasteCall, WriteText };

enum class Field { Name, Id, Password };

struct InsertCase {
    const char* name;
    Way way;
    Field field;
    std::u32string inserted;
    std::string storedAfter; // the field's bytes after the insertion at its end
    friend std::ostream& operator<<(std::ostream& os, const InsertCase& c) { return os << c.name; }
};

class Insertion : public TextTest, public ::testing::WithParamInterface<InsertCase> {
  protected:
    wxTextCtrl* Edit(Field field) const
    {
        switch (field) {
        case Field::Name: return NameEdit();
        case Field::Id: return IdEdit();
        case Field::Password: return PasswordEdit();
        }
        return nullptr;
    }
    // Returns a reference into the record, so a test can read the starting bytes and later assign
    // the expected ones through the same call.
    static std::string& Stored(testing_support::RecordFields& record, Field field)
    {
        return field == Field::Name ? record.name : field == Field::Id ? record.id : record.password;
    }
};

} // namespace text_test
