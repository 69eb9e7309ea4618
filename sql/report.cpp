// report.cpp -- the table of message texts and the one writer of the SQL
// functions' diagnostic lines (see report.h).
#include "sql/report.h"

#include <cstdio>

namespace nerita::sql {
namespace {

enum class Stream { Stderr, Stdout, SqlError };

struct MessageRow {
    Message id;
    Stream stream;
    const char *text;
};

// One row a message, in the order of the enum (checked below).  The texts
// are the system's own: each one is pinned by the tests, byte for byte.
constexpr MessageRow kMessages[] = {
    {Message::ArgumentKind, Stream::Stderr, "%s() error: argument %d [%s] is not of the %s type"},
    {Message::ArgumentHoldsNul, Stream::Stderr, "%s() error: argument %d [%s] holds a NUL byte"},
    // kept: the FDO functions word their NUL refusal apart from the native
    // ones ("contains" for "holds"); pinned by test_names_holding_nul_are_refused
    // (test_fdo.py) and test_refused (test_spatial_integrity.py).
    {Message::ArgumentContainsNul, Stream::Stderr, "%s() error: argument %d [%s] contains a NUL byte"},
    {Message::IllegalGeometryType, Stream::Stderr, "%s() error: argument 4 [geometry_type] has an illegal value"},
    {Message::DimensionOnlyTwo, Stream::Stderr,
     "%s() error: argument 5 [dimension] current version only accepts dimension=2"},
    {Message::DimensionTwoToFour, Stream::Stderr,
     "%s() error: argument 5 [dimension] current version only accepts dimension=2,3,4"},
    {Message::GeometryFormat, Stream::Stderr, "%s() error: argument 6 [geometry_format] has to be one of: WKT,WKB,FGF"},

    // kept: "does not exists" (both rows) is the classic wording, read by
    // callers that match the line; pinned by test_add_failures and test_recover
    // (test_spatial_tables.py) and test_argument_messages_in_order (test_fdo.py).
    {Message::TableMissing, Stream::Stderr, "%s() error: table '%s' does not exists"},
    {Message::ColumnMissing, Stream::Stderr, "%s() error: column '%s' does not exists"},
    {Message::ShadowTable, Stream::Stderr, "%s() error: table '%s' is a shadow table of a virtual table"},
    {Message::NamesShared, Stream::Stderr,
     "%s() error: \"%s\".\"%s\" would share its trigger and index names with \"%s\".\"%s\""},
    {Message::NoRowidAlias, Stream::Stderr,
     "%s() error: table \"%s\" has no rowid free to index it by (ROWID, _ROWID_ and OID)"},
    {Message::NameTakenByOther, Stream::Stderr, "%s() error: \"%s\" already exists and is not %s"},
    {Message::NotGeometryColumn, Stream::Stderr, "%s() error: \"%s\".\"%s\" isn't a Geometry column"},
    {Message::NotGeometryColumnOr, Stream::Stderr, "%s() error: either \"%s\".\"%s\" isn't a Geometry column or %s"},

    {Message::Error, Stream::Stderr, "%s() error: \"%s\""},
    {Message::Failure, Stream::Stderr, "%s: \"%s\""},
    {Message::ValidationFailed, Stream::Stderr, "%s(): validation failed"},
    {Message::ValidationStep, Stream::Stderr, "%s: error %d \"%s\""},
    {Message::IndexFill, Stream::Stderr, "buildSpatialIndex error: \"%s\""},
    // kept: the one diagnostic of the classic system written to standard
    // output instead of standard error; pinned by
    // test_failed_load_step_is_reported_and_retried (test_mbr_cache.py).
    {Message::CacheLoadStep, Stream::Stdout, "sqlite3_step() error: %s"},
    {Message::CacheLoad, Stream::Stderr, "cache SQL error: %s"},
    {Message::FgfCoordsKind, Stream::Stderr, "AsFGF() error: argument 2 [geom_coords] is not of the Integer type"},
    {Message::FgfCoordsRange, Stream::Stderr, "AsFGF() error: argument 2 [geom_coords] out of range [0,1,2,3]"},
    {Message::UnknownSridEngine, Stream::Stderr, "unknown SRID: %d\t<%s>"},
    {Message::UnknownSrid, Stream::Stderr, "unknown SRID: %d"},
    {Message::NoEpsgProj4, Stream::Stderr, "%s() error: PROJ knows no EPSG:%d with a PROJ.4 form"},
    {Message::UnknownSrsSource, Stream::Stderr, "%s() error: \"unknown source of reference systems: %s\""},
    {Message::ReaderError, Stream::Stderr, "%s"},

    {Message::Raised, Stream::SqlError, "%s: %s"},
    {Message::WrongArgumentCount, Stream::SqlError, "wrong number of arguments"},
    {Message::ArgumentNotKind, Stream::SqlError, "argument %d is not %s"},
    {Message::ArgumentNotGeometry, Stream::SqlError, "argument %d is not a geometry"},
    {Message::DifferentSrids, Stream::SqlError, "operands have different SRIDs (%d and %d)"},
    {Message::EngineMessage, Stream::SqlError, "GEOS: %s"},
    {Message::EngineSilent, Stream::SqlError, "the geometry engine could not compute an answer"},
};

constexpr bool rows_in_enum_order() {
    for (size_t i = 0; i < sizeof kMessages / sizeof kMessages[0]; i++)
        if (static_cast<size_t>(kMessages[i].id) != i) return false;
    return true;
}
static_assert(rows_in_enum_order(), "kMessages must list every Message once, in the order of the enum");
static_assert(sizeof kMessages / sizeof kMessages[0] == size_t(Message::EngineSilent) + 1,
              "kMessages must list every Message");

const MessageRow &row(Message m) { return kMessages[static_cast<size_t>(m)]; }

}  // namespace

std::string message_text(Message m, std::initializer_list<MessageArg> args) {
    const MessageRow &r = row(m);
    std::string out;
    auto next = args.begin();
    for (const char *p = r.text; *p; p++) {
        if (p[0] != '%' || (p[1] != 's' && p[1] != 'd')) {
            out += *p;
            continue;
        }
        p++;
        if (next == args.end()) continue;
        const std::string &arg = (next++)->text();
        // A line on a stream takes each text as a C string, as printf's %s
        // does; an SQL error text keeps every byte.
        out.append(arg, 0, r.stream == Stream::SqlError ? arg.size() : arg.find('\0'));
    }
    return out;
}

void report_line(Message m, std::initializer_list<MessageArg> args) {
    const std::string line = message_text(m, args) + "\n";
    std::FILE *stream = row(m).stream == Stream::Stdout ? stdout : stderr;
    std::fwrite(line.data(), 1, line.size(), stream);
}

}  // namespace nerita::sql
