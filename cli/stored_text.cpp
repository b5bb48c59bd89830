/*
 * Turns UTF-8 into stored bytes by checking the encoding first and the length last, so only the
 * first failure is reported. StoredOrFail runs the same checks and turns a problem into an
 * exception.
 */
#include "stored_text.h"

#include "cli_error.h"
#include "presentation.h"
#include "text_codec.h"

namespace cli {

StoredText ToStored(admin::TextField field, std::string_view utf8)
{
    StoredText result;
    const bool secret = field == admin::TextField::Password;
    const std::string label(admin::FieldLabel(field));
    // Only a refusal needs it: an import of 1000 admins would quote 3000 values for nothing.
    const auto subject = [&] { return secret ? std::string("the password") : label + " " + Quoted(utf8); };

    admin::Utf8Encoding encoded = admin::EncodeFromUtf8(utf8);
    if (encoded.invalidUtf8) {
        result.problem = (secret ? std::string("the password") : "the " + label) + " is not valid UTF-8 text";
        return result;
    }
    // Invalid UTF-8 has already returned, so missing bytes here mean a character with no
    // Windows-1252 code.
    if (!encoded.bytes) {
        const char32_t ch = encoded.offending;
        std::string what = admin::CodePointName(ch);
        // Name the character itself as well when it is printable, so the user sees which one.
        if (!secret && ch >= 0xA0) {
            // Starting at 0xA0 leaves out the C1 controls, U+0080 to U+009F, which have no glyph
            // to show.
            what = Visible(admin::CodePointToUtf8(ch)) + " (" + what + ")";
        }
        if (secret)
            result.problem = "the password contains a character that Windows-1252 cannot store";
        else
            result.problem = subject() + " contains " + what + ", which Windows-1252 cannot store";
        return result;
    }
    const std::size_t limit = admin::FieldLimit(field);
    // Counts encoded bytes, not UTF-8 ones: a euro sign is three bytes in UTF-8 but one here.
    // Exactly the limit still passes.
    if (encoded.bytes->size() > limit) {
        result.problem = subject() + " is " + std::to_string(encoded.bytes->size()) +
                         " bytes as stored; the limit is " + std::to_string(limit) +
                         " (one byte per character in Windows-1252)";
        return result;
    }
    // On success problem stays empty; callers test bytes to tell the outcomes apart.
    result.bytes = std::move(encoded.bytes);
    return result;
}

std::string StoredOrFail(admin::TextField field, std::string_view utf8)
{
    StoredText stored = ToStored(field, utf8);
    if (!stored.bytes)
        throw CommandFailure(stored.problem);
    return std::move(*stored.bytes);
}

} // namespace cli
