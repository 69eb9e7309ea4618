// dbf.cpp -- DBF records in memory: field lists, their values, cloning and
// validity.  The shapefile reader fills one list per entity, the writer
// serialises one, and the VirtualShape table turns a list into columns.
#include <cstdlib>
#include <cstring>

#include "geometry/support.h"
#include "nerita/dbf.h"

using nerita::c_guard;
using nerita::c_guard_void;
using nerita::xalloc_record;
using nerita::xstrdup;

namespace {

// Builds, copies and releases the linked field lists that hold one DBF record. A list owns its
// fields, a field its name and value, and a value its text, all released with std::free. The
// internal helpers let a failed allocation escape as an exception; the extern "C" functions run
// them inside c_guard, so a C caller gets null or an unchanged field instead. Fields are described
// once and then take new values for each record, with orbeResetDbfEntity emptying them in between.
orbeValue *new_value(short kind) {
    auto *v = xalloc_record<orbeValue>();
    v->kind = kind;
    return v;
}

// Gives the field a fresh value of the given kind, dropping the old one.
orbeValue *replace_value(orbeDbfField *field, short kind) {
    // Allocated before the old value is freed: if this throws, the field still holds its previous
    // value and no dangling pointer.
    orbeValue *v = new_value(kind);
    orbeFreeValue(field->value);
    field->value = v;
    return v;
}

// The offset is stored as given and counts from the first field, not from the record's leading
// flag byte: widths 10 and 5 give offsets 0 and 10, and the reader adds 1 when it fetches the
// bytes.
orbeDbfField *new_field(const char *name, unsigned char type, uint32_t offset, unsigned char length,
                        unsigned char decimals) {
    auto *f = xalloc_record<orbeDbfField>();
    try {
        f->name = xstrdup(name ? name : "");
    } catch (...) {
        // Only the record exists at this point, so a plain free is enough.
        std::free(f);
        throw;
    }
    f->type = type;
    f->offset = offset;
    f->length = length;
    f->decimals = decimals;
    return f;
}

orbeValue *clone_value(const orbeValue *v) {
    switch (v->kind) {
        case ORBE_TEXT_VALUE: {
            orbeValue *c = new_value(ORBE_TEXT_VALUE);
            try {
                c->text = xstrdup(v->text ? v->text : "");
            } catch (...) {
                std::free(c);
                throw;
            }
            return c;
        }
        case ORBE_INT_VALUE: {
            orbeValue *c = new_value(ORBE_INT_VALUE);
            c->int_value = v->int_value;
            return c;
        }
        case ORBE_DOUBLE_VALUE: {
            orbeValue *c = new_value(ORBE_DOUBLE_VALUE);
            c->double_value = v->double_value;
            return c;
        }
        // Any kind other than text, integer or double is copied as a NULL value.
        default: return new_value(ORBE_NULL_VALUE);
    }
}

// The letters are case-sensitive: 'c' is refused although 'C' is accepted.
bool is_dbf_type(unsigned char t) { return t == 'C' || t == 'D' || t == 'F' || t == 'L' || t == 'N'; }

}  // namespace

extern "C" {

void orbeFreeValue(orbeValue *value) {
    if (!value) return;
    std::free(value->text);
    std::free(value);
}

void orbeSetNullValue(orbeDbfField *field) {
    if (!field) return;
    c_guard_void([&] { replace_value(field, ORBE_NULL_VALUE); });
}

void orbeSetIntValue(orbeDbfField *field, int64_t value) {
    if (!field) return;
    c_guard_void([&] { replace_value(field, ORBE_INT_VALUE)->int_value = value; });
}

void orbeSetDoubleValue(orbeDbfField *field, double value) {
    if (!field) return;
    c_guard_void([&] { replace_value(field, ORBE_DOUBLE_VALUE)->double_value = value; });
}

void orbeSetStrValue(orbeDbfField *field, const char *text) {
    if (!field) return;
    c_guard_void([&] {
        // The text is copied before the old value is released, so a caller may pass the field's
        // own current text.
        nerita::MallocPtr<char> copy(xstrdup(text ? text : ""));
        replace_value(field, ORBE_TEXT_VALUE)->text = copy.release();
    });
}

orbeDbfField *orbeAllocDbfField(const char *name, unsigned char type, uint32_t offset, unsigned char length,
                                unsigned char decimals) {
    return c_guard<orbeDbfField *>(nullptr, [&] { return new_field(name, type, offset, length, decimals); });
}

void orbeFreeDbfField(orbeDbfField *field) {
    if (!field) return;
    std::free(field->name);
    orbeFreeValue(field->value);
    std::free(field);
}

orbeDbfList *orbeAllocDbfList(void) {
    return c_guard<orbeDbfList *>(nullptr, [] { return xalloc_record<orbeDbfList>(); });
}

void orbeFreeDbfList(orbeDbfList *list) {
    if (!list) return;
    for (orbeDbfField *f = list->first; f;) {
        // The successor is read first because the field is gone after the next call.
        orbeDbfField *next = f->next;
        orbeFreeDbfField(f);
        f = next;
    }
    std::free(list);
}

// A list without fields counts as valid, a null list does not.
int orbeIsValidDbfList(orbeDbfList *list) {
    if (!list) return 0;
    for (orbeDbfField *f = list->first; f; f = f->next)
        if (!is_dbf_type(f->type)) return 0;
    return 1;
}

orbeDbfField *orbeAddDbfField(orbeDbfList *list, const char *name, unsigned char type, uint32_t offset,
                              unsigned char length, unsigned char decimals) {
    if (!list) return nullptr;
    orbeDbfField *f = orbeAllocDbfField(name, type, offset, length, decimals);
    if (!f) return nullptr;
    // Appends at the tail, so fields keep the order of the calls. Adding A then B gives first = A,
    // A->next = B, last = B. Names are not checked for duplicates.
    if (!list->first) list->first = f;
    if (list->last) list->last->next = f;
    list->last = f;
    return f;
}

void orbeResetDbfEntity(orbeDbfList *list) {
    if (!list) return;
    for (orbeDbfField *f = list->first; f; f = f->next) {
        orbeFreeValue(f->value);
        // Cleared so that a second reset, or freeing the list later, does not release the value
        // twice.
        f->value = nullptr;
    }
    orbeFreeGeomColl(list->geometry);
    list->geometry = nullptr;
}

orbeValue *orbeCloneValue(orbeValue *value) {
    if (!value) return nullptr;
    return c_guard<orbeValue *>(nullptr, [&] { return clone_value(value); });
}

// The copy stands alone: it is not linked to the source's neighbours or to any list.
orbeDbfField *orbeCloneDbfField(orbeDbfField *field) {
    if (!field) return nullptr;
    return c_guard<orbeDbfField *>(nullptr, [&] {
        orbeDbfField *c = new_field(field->name, field->type, field->offset, field->length, field->decimals);
        if (field->value) {
            try {
                c->value = clone_value(field->value);
            } catch (...) {
                orbeFreeDbfField(c);
                throw;
            }
        }
        return c;
    });
}

orbeDbfList *orbeCloneDbfEntity(orbeDbfList *list) {
    if (!list) return nullptr;
    orbeDbfList *copy = orbeAllocDbfList();
    if (!copy) return nullptr;
    const bool ok = c_guard(false, [&] {
        copy->row_id = list->row_id;
        if (list->geometry) {
            copy->geometry = orbeCloneGeomColl(list->geometry);
            if (!copy->geometry) return false;
        }
        for (orbeDbfField *f = list->first; f; f = f->next) {
            // The field joins the copy before its value is cloned, so the cleanup below also
            // reaches a half-finished field.
            orbeDbfField *c = orbeAddDbfField(copy, f->name, f->type, f->offset, f->length, f->decimals);
            if (!c) return false;
            if (f->value) {
                c->value = orbeCloneValue(f->value);
                if (!c->value) return false;
            }
        }
        return true;
    });
    if (!ok) {
        // Reached by a false return as well as by an exception. orbeFreeDbfList releases the
        // fields and the list but not the geometry, which therefore has to go first, while copy
        // can still be read.
        orbeFreeGeomColl(copy->geometry);
        orbeFreeDbfList(copy);
        return nullptr;
    }
    return copy;
}

}  // extern "C"
