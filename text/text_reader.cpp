// text_reader.cpp -- loading a delimited text file for the VirtualText
// table: the line splitter, the type guesser, the column namer and the value
// normaliser.  See text_reader.h for the storage layout and the bounds.
#include "text/text_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "geometry/support.h"
#include "text/charset.h"

namespace nerita::text {

char *Arena::allocate(size_t bytes) {
    bytes = (bytes + 3) & ~size_t(3);
    if (bytes > capacity_ - used_) {
        const size_t size = bytes > kBlockSize ? bytes : kBlockSize;
        blocks_.emplace_back(new char[size]);
        used_ = 0;
        capacity_ = size;
    }
    char *p = blocks_.back().get() + used_;
    used_ += bytes;
    return p;
}

namespace {

// Thrown when a line takes more storage than the bound allows; line counts
// from 1, the title line included.
struct LineTooLong {
    size_t line;
};

// What a line record takes beyond its header count: its bytes plus four
// bytes a field.
size_t line_storage(size_t bytes, size_t fields) { return bytes + sizeof(uint32_t) * fields; }

// Splits the bytes of a file into lines and fields.  Outside quotes a
// carriage return is dropped, the field separator ends a field and a line
// feed ends a line; the quote character opens and closes quoted parts, and
// a quote right after a closing quote is stored as one quote character.
// Inside quotes every byte but the quote character is data.  Each finished
// line goes to the sink as its bytes and one offset per field slot.  A line
// whose storage passes max_line throws LineTooLong as soon as it does.
template <class Sink>
class LineSplitter {
public:
    LineSplitter(const TextFormat &format, size_t max_line, Sink &sink)
        : separator_(static_cast<unsigned char>(format.field_separator)),
          quote_(static_cast<unsigned char>(format.text_separator)), max_line_(max_line), sink_(sink) {
        std::memset(special_, 0, sizeof special_);
        special_[static_cast<unsigned char>('\r')] = special_[static_cast<unsigned char>('\n')] = true;
        special_[separator_] = special_[quote_] = true;
    }

    void feed(const unsigned char *p, const unsigned char *end) {
        while (p < end) {
            if (!special_[*p]) {
                const unsigned char *run = p;
                while (p < end && !special_[*p]) p++;
                check_bound(size_t(p - run));
                bytes_.append(reinterpret_cast<const char *>(run), size_t(p - run));
                previous_ = p[-1];
                pending_ = true;
                continue;
            }
            const unsigned char c = *p++;
            if (in_quotes_) {
                if (c == quote_) {
                    in_quotes_ = false;
                } else {
                    check_bound(1);
                    bytes_ += char(c);
                }
                previous_ = c;
                pending_ = true;
                continue;
            }
            if (c == '\r') {
                previous_ = c;
            } else if (c == separator_) {
                end_field();
                previous_ = c;
                pending_ = true;
            } else if (c == quote_) {
                // A quote right after a closing quote is a doubled quote:
                // one quote character of data, and the quotes open again.
                if (previous_ == quote_) {
                    check_bound(1);
                    bytes_ += char(c);
                }
                in_quotes_ = true;
                pending_ = true;
            } else {  // line feed
                end_line();
            }
        }
    }

    // A last line without a line feed is a line like any other.
    void finish() {
        if (pending_) end_line();
    }

private:
    // Throws before a line would pass the bound by adding bytes to its
    // current field (counted as a field already).  max_line stays below
    // kNoValue, so every offset of a line within the bound fits its 32 bits.
    void check_bound(size_t adding) const {
        if (line_storage(bytes_.size() + adding, offsets_.size() + 1) > max_line_) throw LineTooLong{line_};
    }

    void end_field() {
        // A field whose text is empty (no bytes, or a NUL first) has no value.
        if (bytes_.size() > field_start_ && bytes_[field_start_] != '\0') {
            check_bound(1);
            bytes_ += '\0';
            offsets_.push_back(uint32_t(field_start_));
        } else {
            bytes_.resize(field_start_);
            check_bound(0);
            offsets_.push_back(LineRecord::kNoValue);
        }
        field_start_ = bytes_.size();
    }

    void end_line() {
        end_field();
        sink_(bytes_, offsets_);
        bytes_.clear();
        offsets_.clear();
        field_start_ = 0;
        in_quotes_ = false;
        previous_ = 0;
        pending_ = false;
        line_++;
    }

    const unsigned char separator_;
    const unsigned char quote_;
    const size_t max_line_;
    Sink &sink_;
    bool special_[256];
    std::string bytes_;
    std::vector<uint32_t> offsets_;
    size_t field_start_ = 0;
    bool in_quotes_ = false;
    bool pending_ = false;  // bytes of an unfinished line were read
    unsigned char previous_ = 0;
    size_t line_ = 1;  // the line being read, from 1
};

size_t used_slots(const std::vector<uint32_t> &offsets) {
    size_t n = offsets.size();
    while (n > 0 && offsets[n - 1] == LineRecord::kNoValue) n--;
    return n;
}

uint32_t *store_line(Arena &arena, const std::string &bytes, const std::vector<uint32_t> &offsets) {
    const size_t count = used_slots(offsets);
    size_t data = 0;  // bytes up to the end of the last value
    if (count > 0) data = offsets[count - 1] + std::strlen(bytes.data() + offsets[count - 1]) + 1;
    uint32_t *header = reinterpret_cast<uint32_t *>(arena.allocate(sizeof(uint32_t) * (1 + count) + data));
    header[0] = uint32_t(count);
    if (count) std::memcpy(header + 1, offsets.data(), count * sizeof(uint32_t));
    std::memcpy(header + 1 + count, bytes.data(), data);
    return header;
}

// Reads the whole file into reader->rows, the first line going to titles
// instead when the format says it holds them.
bool split_file(std::FILE *file, const TextFormat &format, size_t max_line, TextReader &reader,
                std::vector<std::string> &titles) {
    bool first = true;
    auto sink = [&](const std::string &bytes, const std::vector<uint32_t> &offsets) {
        if (first && format.first_row_as_titles) {
            for (size_t i = 0; i < used_slots(offsets); i++)
                titles.push_back(offsets[i] == LineRecord::kNoValue ? std::string()
                                                                    : std::string(bytes.data() + offsets[i]));
        } else {
            reader.rows.push_back(store_line(reader.arena, bytes, offsets));
        }
        first = false;
    };
    LineSplitter<decltype(sink)> splitter(format, max_line, sink);
    std::vector<unsigned char> buffer(size_t(1) << 20);
    for (;;) {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
        if (n > 0) splitter.feed(buffer.data(), buffer.data() + n);
        if (n < buffer.size()) break;
    }
    if (std::ferror(file)) return false;
    splitter.finish();
    return !first;
}

enum class ValueKind { kIntegerLike, kDoubleLike, kTextLike };

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Integer-like: only digits, or exactly one non-digit that is a sign at
// the first or last position.  Double-like: no non-digit except exactly one
// sign or decimal mark.  Anything else is text-like.
ValueKind classify(const char *value, char decimal_separator) {
    const size_t n = std::strlen(value);
    size_t non_digits = 0, signs_and_marks = 0, others = 0, at = 0;
    for (size_t i = 0; i < n; i++) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (is_digit(c)) continue;
        non_digits++;
        at = i;
        if (c == '+' || c == '-' || c == static_cast<unsigned char>(decimal_separator))
            signs_and_marks++;
        else
            others++;
    }
    if (non_digits == 0) return ValueKind::kIntegerLike;
    if (non_digits == 1 && (value[at] == '+' || value[at] == '-') && (at == 0 || at == n - 1))
        return ValueKind::kIntegerLike;
    if (others == 0 && signs_and_marks == 1) return ValueKind::kDoubleLike;
    return ValueKind::kTextLike;
}

void guess_types(TextReader &reader, char decimal_separator) {
    const size_t columns = size_t(reader.max_columns);
    reader.column_types.assign(columns, kTextColumn);
    std::vector<bool> seen(columns, false);
    std::vector<bool> text_for_good(columns, false);
    for (uint32_t *row : reader.rows) {
        LineRecord line(row);
        for (size_t c = 0; c < line.count(); c++) {
            const char *value = line.value(c);
            if (!value || text_for_good[c]) continue;
            unsigned char &type = reader.column_types[c];
            switch (classify(value, decimal_separator)) {
                case ValueKind::kTextLike:
                    type = kTextColumn;
                    text_for_good[c] = true;
                    break;
                case ValueKind::kIntegerLike:
                    if (!seen[c]) type = kIntegerColumn;
                    break;
                case ValueKind::kDoubleLike:
                    if (!seen[c] || type == kIntegerColumn) type = kDoubleColumn;
                    break;
            }
            seen[c] = true;
        }
    }
}

// Titles name their columns with spaces turned into underscores; a column
// without a title is COLnnn.
void name_columns(TextReader &reader, const std::vector<std::string> &titles) {
    reader.column_names.resize(size_t(reader.max_columns));
    for (size_t k = 0; k < reader.column_names.size(); k++) {
        std::string name = k < titles.size() ? titles[k] : std::string();
        if (name.empty()) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "COL%03zu", k + 1);
            name = buf;
        }
        for (char &c : name)
            if (c == ' ') c = '_';
        reader.column_names[k] = std::move(name);
    }
}

// A value ending with a sign gets the sign at its front: 15- is -15.
void move_trailing_sign(char *value) {
    const size_t n = std::strlen(value);
    if (n < 2 || (value[n - 1] != '+' && value[n - 1] != '-')) return;
    const char sign = value[n - 1];
    std::memmove(value + 1, value, n - 1);
    value[0] = sign;
}

bool is_ascii(const char *s, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    return true;
}

// Normalises the values of every data row by column type; false when a text
// value does not convert to UTF-8.  A row that grows past max_line in the
// conversion throws LineTooLong; first_line is the file line of row 0.
class Normaliser {
public:
    Normaliser(TextReader &reader, iconv_t converter, size_t max_line, size_t first_line)
        : reader_(reader), converter_(converter), max_line_(max_line), first_line_(first_line) {
        ascii_unchanged_ = preserves_ascii(converter_);
    }

    bool run() {
        for (size_t i = 0; i < reader_.rows.size(); i++)
            if (!normalise_row(reader_.rows[i], first_line_ + i)) return false;
        return true;
    }

private:
    bool normalise_row(uint32_t *&row, size_t line_number) {
        LineRecord line(row);
        grown_.clear();
        for (size_t c = 0; c < line.count(); c++) {
            char *value = line.value(c);
            if (!value) continue;
            switch (reader_.column_types[c]) {
                case kIntegerColumn: move_trailing_sign(value); break;
                case kDoubleColumn:
                    move_trailing_sign(value);
                    for (char *p = value; *p; p++)
                        if (*p == ',') *p = '.';
                    break;
                default:
                    if (!normalise_text(c, value)) return false;
                    break;
            }
        }
        if (!grown_.empty()) row = rebuild(line, line_number);
        return true;
    }

    // Trailing spaces go (the first character always stays), then the text
    // is converted to UTF-8: in place when it fits, else kept aside until
    // the row is rebuilt.
    bool normalise_text(size_t column, char *value) {
        size_t n = std::strlen(value);
        while (n > 1 && value[n - 1] == ' ') n--;
        value[n] = '\0';
        if (ascii_unchanged_ && is_ascii(value, n)) return true;
        if (!convert(converter_, value, n, scratch_)) return false;
        if (scratch_.size() <= n && std::memchr(scratch_.data(), '\0', scratch_.size()) == nullptr) {
            std::memcpy(value, scratch_.c_str(), scratch_.size() + 1);
        } else {
            grown_.emplace_back(column, scratch_);
        }
        return true;
    }

    // A row with values that grew in conversion is written again in full.
    uint32_t *rebuild(LineRecord line, size_t line_number) {
        std::string bytes;
        std::vector<uint32_t> offsets(line.count(), LineRecord::kNoValue);
        size_t next_grown = 0;
        for (size_t c = 0; c < line.count(); c++) {
            const char *value = line.value(c);
            std::string replaced;
            if (next_grown < grown_.size() && grown_[next_grown].first == c) {
                replaced = std::move(grown_[next_grown++].second);
                replaced.resize(std::strlen(replaced.c_str()));  // text ends at an encoded NUL
                value = replaced.c_str();
            }
            if (!value || !*value) continue;
            offsets[c] = uint32_t(bytes.size());
            bytes.append(value);
            bytes += '\0';
            if (line_storage(bytes.size(), offsets.size()) > max_line_) throw LineTooLong{line_number};
        }
        return store_line(reader_.arena, bytes, offsets);
    }

    TextReader &reader_;
    iconv_t converter_;
    const size_t max_line_;
    const size_t first_line_;
    bool ascii_unchanged_ = false;
    std::string scratch_;
    std::vector<std::pair<size_t, std::string>> grown_;
};

// Opens path for reading when it names a regular file.  Anything else (a
// FIFO, a device, a directory) is refused before it is opened, and the open
// itself does not wait on a FIFO swapped in meanwhile: it is non-blocking,
// and what it opened is checked again.  not_regular tells the two failures
// apart: a path that cannot be opened at all is not an error of its own.
File open_regular_file(const std::string &path, bool &not_regular) {
    not_regular = false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return File();
    if (!S_ISREG(st.st_mode)) {
        not_regular = true;
        return File();
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return File();
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        not_regular = true;
        ::close(fd);
        return File();
    }
    std::FILE *file = ::fdopen(fd, "rb");
    if (!file) ::close(fd);
    return File(file);
}

std::string line_too_long(size_t line, const std::string &path, size_t max_line) {
    return "line " + std::to_string(line) + " of \"" + path + "\" is longer than " + std::to_string(max_line) +
           " bytes";
}

}  // namespace

std::unique_ptr<TextReader> load_text_file(const std::string &path, const std::string &encoding,
                                           const TextFormat &format, std::string *error, size_t max_line_bytes) {
    std::string ignored;
    if (!error) error = &ignored;
    error->clear();
    const size_t max_line = std::min(max_line_bytes, size_t(LineRecord::kNoValue) - 1);
    bool not_regular = false;
    File file = open_regular_file(path, not_regular);
    if (not_regular) *error = "cannot read \"" + path + "\": not a regular file";
    if (!file) return nullptr;
    Iconv converter("UTF-8", encoding.c_str());
    if (!converter.valid()) return nullptr;
    auto reader = std::make_unique<TextReader>();
    std::vector<std::string> titles;
    try {
        if (!split_file(file.get(), format, max_line, *reader, titles)) return nullptr;
    } catch (const LineTooLong &e) {
        *error = line_too_long(e.line, path, max_line);
        return nullptr;
    }
    file.reset();

    size_t max_columns = 0;
    for (uint32_t *row : reader->rows) max_columns = std::max<size_t>(max_columns, LineRecord(row).count());
    if (reader->rows.empty() || max_columns > size_t(INT32_MAX)) return nullptr;
    reader->max_columns = int(max_columns);

    guess_types(*reader, format.decimal_separator == ',' ? ',' : '.');
    name_columns(*reader, titles);

    try {
        const size_t first_line = format.first_row_as_titles ? 2 : 1;
        if (!Normaliser(*reader, converter.get(), max_line, first_line).run()) return nullptr;
    } catch (const LineTooLong &e) {
        *error = line_too_long(e.line, path, max_line);
        return nullptr;
    }
    return reader;
}

}  // namespace nerita::text
