// report.h -- the one error-reporting layer of the SQL functions.
//
// Every diagnostic text the SQL layer produces is one row of a single table
// of messages (report.cpp), named by a Message:
//
//     report(Message::TableMissing, "AddGeometryColumn", table);
//         // stderr: AddGeometryColumn() error: table 'roads' does not exists
//     std::string text = message_text(Message::Raised, "ST_Buffer", fault);
//         // "ST_Buffer: <fault>", the text of an SQL error
//
// The classic names write their line with report(), on the stream the row
// names (standard error, or standard output for the one line that goes
// there); the ST_ names raise SQL errors whose texts come from the same
// table through message_text() (Call::raise in sql/call.cpp).
//
// A message's placeholders (%s, %d) are replaced, in order, by the
// arguments, in one pass: an argument that itself holds "%s" or "%" is
// written as it is.  Arguments are texts or integers; a line written on a
// stream takes each text up to its first NUL byte (as printf's %s does),
// an SQL error text keeps every byte.
#ifndef NERITA_SQL_REPORT_H
#define NERITA_SQL_REPORT_H

#include <initializer_list>
#include <string>

namespace nerita::sql {

enum class Message : unsigned char {
    // ---- argument checks ----
    ArgumentKind,         // fn, position, name, "String" / "Integer"
    ArgumentHoldsNul,     // fn, position, name
    ArgumentContainsNul,  // fn, position, name
    IllegalGeometryType,  // fn
    DimensionOnlyTwo,     // fn
    DimensionTwoToFour,   // fn
    GeometryFormat,       // fn
    // ---- tables, columns and their names ----
    TableMissing,         // fn, table
    ColumnMissing,        // fn, column
    ShadowTable,          // fn, table
    NamesShared,          // fn, table, column, other table, other column
    NoRowidAlias,         // fn, table
    NameTakenByOther,     // fn, name, "an R*Tree spatial index" / "an MbrCache table"
    NotGeometryColumn,    // fn, table, column
    NotGeometryColumnOr,  // fn, table, column, the index state
    // ---- statements that failed ----
    Error,              // fn, engine text: <fn>() error: "<text>"
    Failure,            // where, engine text: <where>: "<text>"
    ValidationFailed,   // fn
    ValidationStep,     // where, engine code, engine text
    IndexFill,          // engine text
    CacheLoadStep,      // engine text (standard output)
    CacheLoad,          // engine text
    FgfCoordsKind,      //
    FgfCoordsRange,     //
    UnknownSridEngine,  // srid, engine text
    UnknownSrid,        // srid
    NoEpsgProj4,        // fn, code
    UnknownSrsSource,   // fn, source
    ReaderError,        // the reader's text
    // ---- SQL errors of the ST_ names ----
    Raised,               // name, fault
    WrongArgumentCount,   //
    ArgumentNotKind,      // position, what the kind expects
    ArgumentNotGeometry,  // position
    DifferentSrids,       // srid, srid
    EngineMessage,        // engine text
    EngineSilent,         //
};

// One argument of a message: a text or an integer.
class MessageArg {
public:
    MessageArg(const char *text) : text_(text ? text : "") {}
    MessageArg(const std::string &text) : text_(text) {}
    MessageArg(int value) : text_(std::to_string(value)) {}

    const std::string &text() const { return text_; }

private:
    std::string text_;
};

// The message with its placeholders replaced by args.
std::string message_text(Message m, std::initializer_list<MessageArg> args = {});

// Writes the message as one line on its stream (standard error for all but
// CacheLoadStep, which goes to standard output).  Not for the Raised family,
// which are SQL error texts.
void report_line(Message m, std::initializer_list<MessageArg> args);

template <class... Args>
void report(Message m, const Args &...args) {
    report_line(m, {MessageArg(args)...});
}

template <class... Args>
std::string format_message(Message m, const Args &...args) {
    return message_text(m, {MessageArg(args)...});
}

}  // namespace nerita::sql

#endif
