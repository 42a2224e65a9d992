#pragma once

namespace mailshell {

// The fields of a BounceRecord, one line of "Skelby.log", in the log's order (0-based): what the
// sweeper writes and the viewer reads. Number, Size and BodyLines are written with their number
// patterns; the others keep the bytes of the message.
enum class BounceField : int {
    Number,  // the message's number, "## ##0"
    Size,    // its size in bytes as the server lists it, "# ### ##0"
    Subject, // the header block's Subject, Date, From and To
    Date,
    From,
    To,
    ToIn,      // the recipient found in the body
    SubIn,     // the subject found in the body
    BodyLines, // the number of body lines examined
};
inline constexpr int kBounceFieldCount = 9;

// A field's place in a record's list of fields.
constexpr int fieldIndex(BounceField field)
{
    return int(field);
}

} // namespace mailshell
