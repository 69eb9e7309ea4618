// text_reader.h -- a delimited text file (CSV, tab-separated ...) loaded
// whole into memory: split into lines and fields in one pass over its
// bytes, each column's type guessed from its values, numbers normalised and
// text converted to UTF-8.  The VirtualText table serves its rows from here.
//
// Storage: every data line is one record in a chunked arena,
//     uint32 count | uint32 offset[count] | field bytes, each NUL-terminated
// where offset[i] locates field i in the byte area (kNoValue for an empty
// field) and count is one more than the index of the last non-empty field.
// Values are normalised in place; a row whose text grows in the conversion
// to UTF-8 is written again as a new record (the old one stays unused in the
// arena until the reader goes).
//
// Bounds: only a regular file is read (a FIFO, device or directory is
// refused before any read, and opening one cannot block), and a line may
// take at most kMaxLineBytes (256 MiB) of storage, counted as its field
// bytes plus four bytes a field, both as read and after conversion to
// UTF-8.  Nothing else limits the number of fields or their length.
#ifndef NERITA_TEXT_TEXT_READER_H
#define NERITA_TEXT_TEXT_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nerita::text {

enum ColumnType : unsigned char { kTextColumn = 1, kIntegerColumn = 2, kDoubleColumn = 3 };

struct TextFormat {
    bool first_row_as_titles = true;
    char decimal_separator = '.';
    char text_separator = '"';
    char field_separator = '\t';
};

// Append-only storage in large blocks; allocations are 4-byte aligned and
// stay where they are.
class Arena {
public:
    char *allocate(size_t bytes);

private:
    static constexpr size_t kBlockSize = size_t(4) << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t used_ = 0;
    size_t capacity_ = 0;
};

class LineRecord {
public:
    static constexpr uint32_t kNoValue = UINT32_MAX;

    explicit LineRecord(uint32_t *header) : header_(header) {}
    uint32_t count() const { return header_[0]; }
    // Field i as a NUL-terminated text, or null when it is empty or beyond
    // the line's last value.  A value can become empty after it was stored
    // (a text that converts to nothing, such as a lone shift sequence): it
    // then reads as no value too.
    char *value(size_t i) const {
        if (i >= header_[0] || header_[1 + i] == kNoValue) return nullptr;
        char *v = bytes() + header_[1 + i];
        return *v ? v : nullptr;
    }

private:
    char *bytes() const { return reinterpret_cast<char *>(header_ + 1 + header_[0]); }
    uint32_t *header_;
};

struct TextReader {
    int max_columns = 0;
    std::vector<std::string> column_names;
    std::vector<unsigned char> column_types;  // ColumnType per column
    std::vector<uint32_t *> rows;             // data lines in file order
    Arena arena;

    size_t row_count() const { return rows.size(); }
    const char *value(size_t row, size_t column) const { return LineRecord(rows[row]).value(column); }
};

// The most storage one line may take (see above).
constexpr size_t kMaxLineBytes = size_t(256) << 20;

// Loads the file, or returns null when it cannot be opened, holds no data
// line, names a charset iconv does not know, or holds a text value that is
// invalid in that charset: those leave *error empty.  A path that names no
// regular file, or a line past max_line_bytes, also gives null, with the
// reason in *error (for example "line 3 of \"a.csv\" is longer than
// 268435456 bytes").  Throws std::bad_alloc when memory runs out.
// max_line_bytes is kMaxLineBytes but for tests of the bound itself.
std::unique_ptr<TextReader> load_text_file(const std::string &path, const std::string &encoding,
                                           const TextFormat &format, std::string *error = nullptr,
                                           size_t max_line_bytes = kMaxLineBytes);

}  // namespace nerita::text

#endif
