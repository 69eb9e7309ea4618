// exif_accessors.cpp -- lookup in a parsed tag list and typed access to one
// tag's values (orbeGetExifTagById, orbeExifTagGetRationalValue ...).  Used
// by direct callers and by the GPS reader behind "GeomFromExifGpsBlob".
#include <cstring>

#include "exif/exif_internal.h"
#include "geometry/support.h"

namespace nerita::exif {

// A text that just reaches the buffer size is already cut, since the terminating NUL needs a byte:
// "Normal" (6 characters) fits whole for len 7, while len 6 yields "Norma". Callers get no sign
// that a cut took place.
void copy_text(std::string_view text, char *buf, int len) noexcept {
    if (!buf || len <= 0) return;
    if (text.size() < size_t(len)) {
        std::memcpy(buf, text.data(), text.size());
        buf[text.size()] = '\0';
        return;
    }
    // Clearing comes first because the copy below stops at len - 1 bytes, so the last byte stays
    // NUL and ends the text. For len 1 nothing is copied and the buffer holds an empty string.
    std::memset(buf, 0, size_t(len));
    std::memcpy(buf, text.data(), size_t(len) - 1);
}

namespace {

// The parser stores these three types in the same byte_values array, so one getter serves them.
// SBYTE values come back as raw unsigned bytes: a stored -1 reads as 255.
bool is_byte_type(unsigned short type) {
    return type == ORBE_EXIF_BYTE || type == ORBE_EXIF_SBYTE || type == ORBE_EXIF_UNDEFINED;
}

// Value ind of one array of a tag, reported through the ok flag: the tag
// must have one of the accepted types, the array and that index.
template <class T>
T value_if(const orbeExifTag *tag, bool type_ok, T *orbeExifTag::*array, int ind, int *ok) {
    // The order matters: tag is tested before it is dereferenced, and the array before it is
    // indexed. An array can be null on a listed tag, for instance when its count is 0.
    const bool found = tag && type_ok && tag->*array && ind >= 0 && ind < int(tag->count);
    if (ok) *ok = found ? 1 : 0;
    // A miss returns zero, which is also a possible stored value, so a caller has to look at ok to
    // tell the two apart.
    return found ? (tag->*array)[ind] : T(0);
}

template <class T>
T value_at(const orbeExifTag *tag, unsigned short type, T *orbeExifTag::*array, int ind, int *ok) {
    // The argument is evaluated before value_if runs its own null check, hence the separate test
    // of tag here. The type must match exactly: a SHORT tag is not widened for the LONG getter.
    return value_if(tag, tag && tag->type == type, array, ind, ok);
}

// Compares two texts ignoring the case of ASCII letters only, whatever the
// process locale.
bool equal_ignoring_ascii_case(const char *a, const char *b) {
    // Taking unsigned char keeps bytes from 0x80 up out of the A to Z range, so they compare
    // unchanged.
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); };
    for (; *a && *b; a++, b++)
        if (lower(*a) != lower(*b)) return false;
    // The loop ends as soon as either text does; both must be at their NUL, or "Make" would match
    // "MakerNote".
    return *a == *b;
}

// Walks the linked list in the order the parser appended the tags, so with duplicates the first
// one wins, IFD0 before the IFDs it points to. The result still belongs to the list and dies with
// orbeExifTagsFree.
template <class Pred>
orbeExifTag *find_tag(orbeExifTagList *list, Pred pred) {
    if (!list) return nullptr;
    for (orbeExifTag *t = list->first; t; t = t->next)
        if (pred(t)) return t;
    return nullptr;
}

}  // namespace
}  // namespace nerita::exif

using nerita::exif::value_at;

extern "C" {

NERITA_API int orbeGetExifTagsCount(orbeExifTagList *list) { return list ? list->count : 0; }

// Positions count from 0 in list order. The index is not built for a list without tags, so
// by_position may be null.
NERITA_API orbeExifTag *orbeGetExifTagByPos(orbeExifTagList *list, int pos) {
    if (!list || !list->by_position || pos < 0 || pos >= list->count) return nullptr;
    return list->by_position[pos];
}

// The gps flag is part of the key because tag numbers are separate in the GPS IFD: the same number
// can name different tags there and elsewhere.
NERITA_API orbeExifTag *orbeGetExifTagById(orbeExifTagList *list, unsigned short tag_id) {
    return nerita::exif::find_tag(list, [&](const orbeExifTag *t) { return !t->gps && t->tag_id == tag_id; });
}

NERITA_API orbeExifTag *orbeGetExifGpsTagById(orbeExifTagList *list, unsigned short tag_id) {
    return nerita::exif::find_tag(list, [&](const orbeExifTag *t) { return t->gps && t->tag_id == tag_id; });
}

// Searches GPS and other tags alike. Since numbers without a name share "UNKNOWN", asking for that
// text finds the first such tag.
NERITA_API orbeExifTag *orbeGetExifTagByName(orbeExifTagList *list, const char *name) {
    if (!name) return nullptr;
    return nerita::exif::find_tag(list, [&](const orbeExifTag *t) {
        char buf[128];
        nerita::exif::copy_text(nerita::exif::tag_name(t->gps != 0, t->tag_id), buf, int(sizeof buf));
        return nerita::exif::equal_ignoring_ascii_case(buf, name);
    });
}

NERITA_API unsigned short orbeExifTagGetId(orbeExifTag *tag) { return tag ? tag->tag_id : 0; }

NERITA_API int orbeIsExifGpsTag(orbeExifTag *tag) { return tag ? tag->gps : 0; }

NERITA_API void orbeExifTagGetName(orbeExifTag *tag, char *str, int len) {
    if (!tag) return;
    nerita::c_guard_void(
        [&] { nerita::exif::copy_text(nerita::exif::tag_name(tag->gps != 0, tag->tag_id), str, len); });
}

// The type is kept as read from the entry, even when the parser does not know it. Such a tag is
// listed with its count but without values, so the typed getters report ok 0.
NERITA_API unsigned short orbeExifTagGetValueType(orbeExifTag *tag) { return tag ? tag->type : 0; }

NERITA_API unsigned short orbeExifTagGetNumValues(orbeExifTag *tag) { return tag ? tag->count : 0; }

NERITA_API unsigned char orbeExifTagGetByteValue(orbeExifTag *tag, int ind, int *ok) {
    return nerita::exif::value_if(tag, tag && nerita::exif::is_byte_type(tag->type), &orbeExifTag::byte_values, ind,
                                  ok);
}

NERITA_API void orbeExifTagGetStringValue(orbeExifTag *tag, char *str, int len, int *ok) {
    if (!tag || tag->type != ORBE_EXIF_ASCII || !tag->string_value) {
        if (ok) *ok = 0;
        return;
    }
    const bool copied = nerita::c_guard(false, [&] {
        // The stored string is read up to its first NUL, so text behind an embedded NUL is not
        // returned. A shortened copy still counts as success.
        nerita::exif::copy_text(tag->string_value, str, len);
        return true;
    });
    if (ok) *ok = copied ? 1 : 0;
}

NERITA_API unsigned short orbeExifTagGetShortValue(orbeExifTag *tag, int ind, int *ok) {
    return value_at(tag, ORBE_EXIF_SHORT, &orbeExifTag::short_values, ind, ok);
}

NERITA_API unsigned int orbeExifTagGetLongValue(orbeExifTag *tag, int ind, int *ok) {
    return value_at(tag, ORBE_EXIF_LONG, &orbeExifTag::long_values, ind, ok);
}

NERITA_API unsigned int orbeExifTagGetRational1Value(orbeExifTag *tag, int ind, int *ok) {
    return value_at(tag, ORBE_EXIF_RATIONAL, &orbeExifTag::rational_numerators, ind, ok);
}

// A denominator of 0 is returned as stored with ok 1; the quotient getter below is the one that
// refuses it.
NERITA_API unsigned int orbeExifTagGetRational2Value(orbeExifTag *tag, int ind, int *ok) {
    return value_at(tag, ORBE_EXIF_RATIONAL, &orbeExifTag::rational_denominators, ind, ok);
}

NERITA_API double orbeExifTagGetRationalValue(orbeExifTag *tag, int ind, int *ok) {
    int has_num = 0, has_den = 0;
    const unsigned int num = orbeExifTagGetRational1Value(tag, ind, &has_num);
    const unsigned int den = orbeExifTagGetRational2Value(tag, ind, &has_den);
    const bool found = has_num && has_den && den != 0;
    if (ok) *ok = found ? 1 : 0;
    // Both parts are converted before dividing, as integer division would turn 1/250 into 0
    // instead of 0.004.
    return found ? double(num) / double(den) : 0.0;
}

NERITA_API short orbeExifTagGetSignedShortValue(orbeExifTag *tag, int ind, int *ok) {
    return value_at(tag, ORBE_EXIF_SSHORT, &orbeExifTag::sshort_values, ind, ok);
}

NERITA_API int orbeExifTagGetSignedLongValue(orbeExifTag *tag, int ind, int *ok) {
    return value_at(tag, ORBE_EXIF_SLONG, &orbeExifTag::slong_values, ind, ok);
}

NERITA_API int orbeExifTagGetSignedRational1Value(orbeExifTag *tag, int ind, int *ok) {
    return value_at(tag, ORBE_EXIF_SRATIONAL, &orbeExifTag::srational_numerators, ind, ok);
}

NERITA_API int orbeExifTagGetSignedRational2Value(orbeExifTag *tag, int ind, int *ok) {
    return value_at(tag, ORBE_EXIF_SRATIONAL, &orbeExifTag::srational_denominators, ind, ok);
}

// Works like the unsigned version but on the SRATIONAL arrays, so negative values survive: -1 and
// 3 give about -0.333. A RATIONAL tag is reported as not found here.
NERITA_API double orbeExifTagGetSignedRationalValue(orbeExifTag *tag, int ind, int *ok) {
    int has_num = 0, has_den = 0;
    const int num = orbeExifTagGetSignedRational1Value(tag, ind, &has_num);
    const int den = orbeExifTagGetSignedRational2Value(tag, ind, &has_den);
    const bool found = has_num && has_den && den != 0;
    if (ok) *ok = found ? 1 : 0;
    return found ? double(num) / double(den) : 0.0;
}

NERITA_API float orbeExifTagGetFloatValue(orbeExifTag *tag, int ind, int *ok) {
    return value_at(tag, ORBE_EXIF_FLOAT, &orbeExifTag::float_values, ind, ok);
}

NERITA_API double orbeExifTagGetDoubleValue(orbeExifTag *tag, int ind, int *ok) {
    return value_at(tag, ORBE_EXIF_DOUBLE, &orbeExifTag::double_values, ind, ok);
}

}  // extern "C"
