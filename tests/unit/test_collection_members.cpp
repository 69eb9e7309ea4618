// Members of collections in the three outside formats (WKT, WKB, FGF): a
// multi-geometry or a collection inside a collection is read as its parts,
// in order; both MULTIPOINT forms are read; nesting has a bound, past which
// the input gives no geometry (and hostile depth cannot exhaust the stack).
#include <gtest/gtest.h>

#include <string>

#include "geom_builders.h"

namespace {

void append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

// ---- WKB builders (little-endian) ----
Bytes wkb_head(int cls) {
    Bytes b{1};
    put32(b, cls);
    return b;
}
Bytes wkb_multi(int cls, std::initializer_list<Bytes> items) {
    Bytes b = wkb_head(cls);
    put32(b, int(items.size()));
    for (const Bytes &i : items) append(b, i);
    return b;
}
Bytes wkb_square(double o) {
    Bytes b = wkb_head(3);
    put32(b, 1);
    put32(b, 5);
    for (XY p : {XY{o, o}, XY{o + 1, o}, XY{o + 1, o + 1}, XY{o, o + 1}, XY{o, o}}) {
        put64(b, p.first);
        put64(b, p.second);
    }
    return b;
}

// n collections nested around one point.
Bytes wkb_nested(int n) {
    Bytes b;
    for (int i = 0; i < n; i++) {
        append(b, wkb_head(7));
        put32(b, 1);
    }
    append(b, wkb_point(1, 2));
    return b;
}

// ---- FGF builders ----
Bytes fgf_point(double x, double y) {
    Bytes b;
    put32(b, 1);
    put32(b, 0);
    put64(b, x);
    put64(b, y);
    return b;
}
Bytes fgf_multi(int cls, std::initializer_list<Bytes> items) {
    Bytes b;
    put32(b, cls);
    put32(b, int(items.size()));
    for (const Bytes &i : items) append(b, i);
    return b;
}
Bytes fgf_nested(int n) {
    Bytes b;
    for (int i = 0; i < n; i++) {
        put32(b, 7);
        put32(b, 1);
    }
    append(b, fgf_point(1, 2));
    return b;
}

std::string wkt_nested(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "GEOMETRYCOLLECTION(";
    return s + "POINT(1 2)" + std::string(size_t(n), ')');
}

const char *const kIssueExample = "GEOMETRYCOLLECTION(POLYGON((0 0, 10 0, 10 10, 0 10, 0 0)), MULTIPOINT(0 2, 0 5))";
const char *const kIssueExampleOut =
    "GEOMETRYCOLLECTION(POINT(0 2), POINT(0 5), POLYGON((0 0, 10 0, 10 10, 0 10, 0 0)))";

}  // namespace

TEST(CollectionMembers, WktReadsMultiAndNestedMembersAsParts) {
    const std::pair<const char *, const char *> cases[] = {
        {kIssueExample, kIssueExampleOut},
        {"GEOMETRYCOLLECTION(MULTILINESTRING((0 0,1 1),(2 2,3 3)),POINT(9 9))",
         "GEOMETRYCOLLECTION(POINT(9 9), LINESTRING(0 0, 1 1), LINESTRING(2 2, 3 3))"},
        {"GEOMETRYCOLLECTION(MULTIPOLYGON(((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5),(5 5,6 5,6 6,5 5))))",
         "GEOMETRYCOLLECTION(POLYGON((0 0, 1 0, 1 1, 0 0)), POLYGON((5 5, 6 5, 6 6, 5 5), (5 5, 6 5, 6 6, 5 5)))"},
        // Nested collections, down to a MULTIPOLYGON four levels deep.
        {"GEOMETRYCOLLECTION(POINT(1 2),GEOMETRYCOLLECTION(MULTIPOINT((3 4)),"
         "GEOMETRYCOLLECTION(MULTIPOLYGON(((0 0,1 0,1 1,0 0))))),LINESTRING(0 0,1 1))",
         "GEOMETRYCOLLECTION(POINT(1 2), POINT(3 4), LINESTRING(0 0, 1 1), POLYGON((0 0, 1 0, 1 1, 0 0)))"},
        // Both MULTIPOINT forms, mixed too, inside a collection as well.
        {"MULTIPOINT((1 2), (3 4))", "MULTIPOINT(1 2, 3 4)"},
        {"MULTIPOINT((1 2),3 4,(5 6),)", "MULTIPOINT(1 2, 3 4, 5 6)"},
        {"GEOMETRYCOLLECTION(MULTIPOINT((1 2),(3 4)),POINT(5 6))",
         "GEOMETRYCOLLECTION(POINT(1 2), POINT(3 4), POINT(5 6))"},
        // Broken members still reject the whole text.
        {"MULTIPOINT((1 2)(3 4))", "<null>"},
        {"MULTIPOINT((1 2 3))", "<null>"},
        {"MULTIPOINT(((1 2)))", "<null>"},
        {"MULTIPOINT((1 2),)", "MULTIPOINT(1 2)"},
        {"MULTIPOINT(())", "<null>"},
        {"MULTIPOINT((1),(2 3))", "<null>"},
        {"GEOMETRYCOLLECTION(MULTIPOINT(1 2,3))", "<null>"},
        {"GEOMETRYCOLLECTION(MULTILINESTRING((0 0)))", "<null>"},
        {"GEOMETRYCOLLECTION(MULTIPOLYGON(((0 0,1 0,0 0))))", "<null>"},
        {"GEOMETRYCOLLECTION(MULTIPOINT,(1 2))", "<null>"},
    };
    for (const auto &c : cases) EXPECT_EQ(reparse(c.first), c.second) << c.first;
    Coll g(orbeParseWkt("MULTIPOINT((1 2),(3 4))", -1));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->declared_type, ORBE_MULTIPOINT);
}

TEST(CollectionMembers, WkbReadsMultiAndNestedMembersAsParts) {
    const Bytes example = wkb_multi(7, {wkb_square(0), wkb_multi(4, {wkb_point(0, 2), wkb_point(0, 5)})});
    Coll g(orbeFromWkb(example.data(), unsigned(example.size())));
    ASSERT_TRUE(g);
    EXPECT_EQ(wkt_of(g.get()), "GEOMETRYCOLLECTION(POINT(0 2), POINT(0 5), POLYGON((0 0, 1 0, 1 1, 0 1, 0 0)))");

    // Order kept within each kind across nesting levels.
    const Bytes deep = wkb_multi(
        7, {wkb_point(1, 1), wkb_multi(7, {wkb_multi(6, {wkb_square(5)}), wkb_point(2, 2)}), wkb_point(3, 3)});
    Coll d(orbeFromWkb(deep.data(), unsigned(deep.size())));
    ASSERT_TRUE(d);
    EXPECT_EQ(wkt_of(d.get()),
              "GEOMETRYCOLLECTION(POINT(1 1), POINT(2 2), POINT(3 3), POLYGON((5 5, 6 5, 6 6, 5 6, 5 5)))");

    // A nested member cut short keeps what was read, as any item does.
    Bytes cut = wkb_multi(7, {wkb_point(1, 1), wkb_multi(4, {wkb_point(2, 2), wkb_point(3, 3)})});
    cut.resize(cut.size() - 4);
    Coll c(orbeFromWkb(cut.data(), unsigned(cut.size())));
    ASSERT_TRUE(c);
    EXPECT_EQ(wkt_of(c.get()), "GEOMETRYCOLLECTION(POINT(1 1), POINT(2 2))");
}

TEST(CollectionMembers, NeritaBlobKeepsItsOwnRuleForUnknownEntities) {
    // kept: an entity of class 4 in a Nerita BLOB is not decoded; reading
    // goes on right after its code (the encoder never writes one).
    Bytes blob{0x00, 0x01};
    put32(blob, -1);
    for (double v : {7.0, 8.0, 7.0, 8.0}) put64(blob, v);
    blob.push_back(0x7C);
    put32(blob, 7);
    put32(blob, 2);
    blob.push_back(0x69);
    put32(blob, 4);
    blob.push_back(0x69);
    put32(blob, 1);
    put64(blob, 7);
    put64(blob, 8);
    blob.push_back(0xFE);
    Coll g(orbeFromNeritaBlobWkb(blob.data(), unsigned(blob.size())));
    ASSERT_TRUE(g);
    EXPECT_EQ(wkt_of(g.get()), "GEOMETRYCOLLECTION(POINT(7 8))");
}

TEST(CollectionMembers, FgfReadsCollectionMembersAsParts) {
    const Bytes fgf = fgf_multi(
        7, {fgf_point(1, 2), fgf_multi(4, {fgf_point(3, 4), fgf_point(5, 6)}), fgf_multi(7, {fgf_point(7, 8)})});
    Coll g(orbeFromFgf(fgf.data(), unsigned(fgf.size())));
    ASSERT_TRUE(g);
    EXPECT_EQ(wkt_of(g.get()), "GEOMETRYCOLLECTION(POINT(1 2), POINT(3 4), POINT(5 6), POINT(7 8))");
    // Still strict: a nested member that does not fit refuses the whole FGF,
    // and a MULTIPOINT holds points only.
    Bytes cut = fgf;
    cut.resize(cut.size() - 8);
    EXPECT_EQ(orbeFromFgf(cut.data(), unsigned(cut.size())), nullptr);
    const Bytes mp = fgf_multi(4, {fgf_multi(4, {fgf_point(1, 2)})});
    EXPECT_EQ(orbeFromFgf(mp.data(), unsigned(mp.size())), nullptr);
}

TEST(CollectionMembers, NestingIsBounded) {
    // 32 collections deep are read; 33 are refused (no geometry) by every
    // reader, and so is hostile depth far beyond it.
    EXPECT_EQ(reparse(wkt_nested(32)), "GEOMETRYCOLLECTION(POINT(1 2))");
    EXPECT_EQ(reparse(wkt_nested(33)), "<null>");
    EXPECT_EQ(reparse(wkt_nested(20000)), "<null>");
    std::string mpoly = "MULTIPOLYGON(((0 0,1 0,1 1,0 0)))";
    for (int i = 0; i < 31; i++) mpoly = "GEOMETRYCOLLECTION(" + mpoly + ")";
    EXPECT_EQ(reparse(mpoly), "GEOMETRYCOLLECTION(POLYGON((0 0, 1 0, 1 1, 0 0)))");
    EXPECT_EQ(reparse("GEOMETRYCOLLECTION(" + mpoly + ")"), "<null>");

    for (int n : {32, 33, 5000}) {
        const Bytes wkb = wkb_nested(n);
        Coll w(orbeFromWkb(wkb.data(), unsigned(wkb.size())));
        EXPECT_EQ(bool(w), n <= 32) << n;
        if (w) {
            EXPECT_EQ(wkt_of(w.get()), "GEOMETRYCOLLECTION(POINT(1 2))");
        }
        const Bytes fgf = fgf_nested(n);
        Coll f(orbeFromFgf(fgf.data(), unsigned(fgf.size())));
        EXPECT_EQ(bool(f), n <= 32) << n;
    }
    // Headers alone, deep enough to exhaust a stack if followed blindly.
    Bytes hostile;
    for (int i = 0; i < 200000; i++) {
        hostile.push_back(1);
        put32(hostile, 7);
        put32(hostile, 1);
    }
    EXPECT_EQ(orbeFromWkb(hostile.data(), unsigned(hostile.size())), nullptr);
}
