/*
 * Checks that an array backed by typed columns reads the same as one built from separate values. A
 * small sample of packed records is wrapped in an Array, read by index, and compared with its
 * source columns, bit for bit where floats are concerned. The remaining cases cover wrong column
 * kinds, the switch to separate values on append, and readers racing on the same records. Records
 * are compared by pointer as well as by content, because a record once read must stay the same
 * object.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>
#include "host/values.h"

namespace {

using K = FieldKind;

// Comparing bytes tells -0.0f from 0.0f, which == treats as equal, so a lost sign shows up as a
// failure.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Three records of every kind of field, with values whose bits matter (a negative zero, a
// subnormal, a value that has no short decimal form).
std::unique_ptr<PackedRecords> sample() {
    // The order of kinds fixes the column numbers used below: 0 points, 1 floats, 2 integers, 3
    // booleans.
    auto rec = std::make_unique<PackedRecords>(std::vector<FieldKind>{K::Point3, K::Float, K::Integer, K::Boolean}, 3);
    const Point3 points[3] = {Point3(1.0f, -0.0f, 2.5f), Point3(1e-45f, 0.1f, -3.0f), Point3(0.85f, 1.0f / 3.0f, 7.0f)};
    const float floats[3] = {0.85f, -0.0f, 3.4e38f};
    const int ints[3] = {-1, 0, 2147483647};
    const bool flags[3] = {true, false, true};
    for (int i = 0; i < 3; ++i) {
        rec->point3s(0)[i] = points[i];
        rec->floats(1)[i] = floats[i];
        rec->ints(2)[i] = ints[i];
        rec->bools(3)[i] = flags[i];
    }
    return rec;
}

// The same records as an array of separate values, as a script would build it.
Array* separate(const PackedRecords& rec) {
    auto* a = new Array;
    for (int i = 0; i < rec.count(); ++i) {
        // The record goes into the outer array while still empty and is filled through the pointer
        // that append returns.
        auto* r = static_cast<Array*>(a->append(new Array));
        r->append(Point3Value::intern(rec.point3s(0)[i]));
        r->append(Float::intern(rec.floats(1)[i]));
        r->append(Integer::intern(rec.ints(2)[i]));
        r->append(bool_result(rec.bools(3)[i]));
    }
    return a;
}

// An ASSERT that fails here leaves this helper, not the calling test, so a caller's loop goes on
// to its next record.
void expectRecord(const Value* v, const PackedRecords& rec, int i) {
    ASSERT_EQ(v->tag(), ValueTag::Array);
    const auto& r = *static_cast<const Array*>(v);
    ASSERT_EQ(r.size(), 4);
    ASSERT_EQ(r[0]->tag(), ValueTag::Point3);
    const Point3 p = static_cast<const Point3Value*>(r[0])->value, q = rec.point3s(0)[i];
    EXPECT_TRUE(sameBits(p.x, q.x) && sameBits(p.y, q.y) && sameBits(p.z, q.z));
    ASSERT_EQ(r[1]->tag(), ValueTag::Float);
    EXPECT_TRUE(sameBits(static_cast<const Float*>(r[1])->value, rec.floats(1)[i]));
    ASSERT_EQ(r[2]->tag(), ValueTag::Integer);
    EXPECT_EQ(static_cast<const Integer*>(r[2])->value, rec.ints(2)[i]);
    // Compares pointers: equal truth values are expected to be the same boolean object.
    EXPECT_EQ(r[3], bool_result(rec.bools(3)[i]));
}

TEST(PackedArray, ReadsAsAnArrayOfRecordArrays) {
    ValueRef packed(new Array(sample()));
    const auto& a = *static_cast<const Array*>(packed.get());
    const PackedRecords& rec = *a.packed();
    ValueRef plain(separate(rec));
    ASSERT_EQ(a.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        expectRecord(a[i], rec, i);
        EXPECT_EQ(a[i], a[i]) << "a record is made once and kept";
    }
    EXPECT_EQ(a.describe(), plain->describe());
    // With three records the valid indices are 0 to 2, so 3 is the first past the end; a negative
    // index must throw too, not count from the back.
    EXPECT_THROW(a[3], std::out_of_range);
    EXPECT_THROW(a[-1], std::out_of_range);

    ValueRef empty(new Array(std::make_unique<PackedRecords>(std::vector<FieldKind>{K::Float}, 0)));
    EXPECT_EQ(static_cast<const Array*>(empty.get())->size(), 0);
    EXPECT_EQ(empty->describe(), "#()");
}

TEST(PackedArray, ColumnsOfAnotherKindAreNull) {
    // Asking for a column by the wrong kind gives null, while a column number past the last one (3
    // here) throws.
    const auto rec = sample();
    EXPECT_EQ(rec->floats(0), nullptr);
    EXPECT_EQ(rec->point3s(1), nullptr);
    EXPECT_EQ(rec->bools(2), nullptr);
    EXPECT_EQ(rec->ints(3), nullptr);
    EXPECT_THROW(rec->floats(4), std::out_of_range);
}

// A record a script holds outlives the array; appending keeps the records already read.
TEST(PackedArray, AppendingTurnsItIntoSeparateValues) {
    ValueRef held;
    {
        ValueRef packed(new Array(sample()));
        auto& a = *static_cast<Array*>(packed.get());
        // A second sample serves as the reference, since the array gives up its own packed records
        // on append.
        const auto expected = sample();
        // Records 0 and 2 are read before the append and record 1 is not, so the later checks
        // cover both kept records and one first read afterwards.
        Value* first = a[0];
        held = ValueRef(a[2]);
        a.append(Integer::intern(5));
        EXPECT_EQ(a.packed(), nullptr);
        ASSERT_EQ(a.size(), 4);
        EXPECT_EQ(a[0], first);
        EXPECT_EQ(a[2], held.get());
        for (int i = 0; i < 3; ++i) expectRecord(a[i], *expected, i);
        EXPECT_EQ(a[3]->describe(), "5");
    }
    ASSERT_EQ(held->tag(), ValueTag::Array);
    // The array is gone by now; the record still has its four fields, and field 2 is the integer
    // of record 2.
    EXPECT_EQ(static_cast<const Array*>(held.get())->size(), 4);
    EXPECT_EQ((*static_cast<const Array*>(held.get()))[2]->describe(), "2147483647");
}

// Readers on several threads that meet on the same records all get the one kept.
TEST(PackedArray, ConcurrentReadersGetTheSameRecord) {
    constexpr int kRecords = 2000, kThreads = 4;
    auto rec = std::make_unique<PackedRecords>(std::vector<FieldKind>{K::Float}, kRecords);
    for (int i = 0; i < kRecords; ++i) rec->floats(0)[i] = static_cast<float>(i);
    ValueRef packed(new Array(std::move(rec)));
    const auto& a = *static_cast<const Array*>(packed.get());
    // Each thread writes its own row, so the results need no lock; they are compared after the
    // joins.
    std::vector<std::vector<Value*>> seen(kThreads, std::vector<Value*>(kRecords));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            // Spinning until all four threads have arrived makes them start together, so that they
            // are likely to meet on records not made yet.
            while (ready.load() < kThreads) {
            }
            for (int i = 0; i < kRecords; ++i) seen[t][i] = a[i];
        });
    for (auto& th : threads) th.join();
    for (int i = 0; i < kRecords; ++i) {
        for (int t = 1; t < kThreads; ++t) ASSERT_EQ(seen[t][i], seen[0][i]) << i;
        const ValueRef value(Float::intern(static_cast<float>(i)));
        EXPECT_EQ(seen[0][i]->describe(), "#(" + value->describe() + ")");
    }
}

} // namespace
