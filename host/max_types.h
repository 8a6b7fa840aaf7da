#pragma once
// Basic scalar types and constants the host's interfaces are written in.
#include <cstdint>
#include <string>

using BOOL = int;
using DWORD = std::uint32_t;
using ULONG = unsigned long;
using UINT = unsigned int;
using MtlID = std::uint16_t;
using TimeValue = int;

// The host's string type: UTF-16 wchar_t on Windows, as the host has it there; UTF-8 char
// elsewhere. Plug-in text is written with _M() (or _T()) so that it compiles against either.
#if defined(_WIN32)
#define TENDRILLA_WIDE_MCHAR 1
using MCHAR = wchar_t;
#define TENDRILLA_M(x) L##x
#else
using MCHAR = char;
#define TENDRILLA_M(x) x
#endif
using TCHAR = MCHAR;
using MSTR = std::basic_string<MCHAR>;
using TSTR = MSTR;
#ifndef _M
#define _M(x) TENDRILLA_M(x)
#endif
#ifndef _T
#define _T(x) TENDRILLA_M(x)
#endif

#ifndef TRUE
// The guard keeps a definition that another header made earlier.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// The limits are symmetric, so negating either one stays within int.
constexpr TimeValue TIME_NegInfinity = -0x7fffffff;
constexpr TimeValue TIME_PosInfinity = 0x7fffffff;
constexpr int TIME_TICKSPERSEC = 4800;

// A validity interval; the host's evaluations report one.
class Interval {
public:
    Interval() = default;
    Interval(TimeValue s, TimeValue e) : start_(s), end_(e) {}
    TimeValue Start() const { return start_; }
    TimeValue End() const { return end_; }
    void Set(TimeValue s, TimeValue e) { start_ = s; end_ = e; }
    void SetInfinite() { start_ = TIME_NegInfinity; end_ = TIME_PosInfinity; }
    // Both ends sit at negative infinity, so InInterval still accepts that single time.
    void SetEmpty() { start_ = TIME_NegInfinity; end_ = TIME_NegInfinity; }
    bool InInterval(TimeValue t) const { return t >= start_ && t <= end_; }
    bool operator==(const Interval& o) const { return start_ == o.start_ && end_ == o.end_; }
    // Intersection: the later start and the earlier end win. [0,100] with [50,200] gives [50,100];
    // disjoint [0,10] and [20,30] give [20,10], which contains no time but does not compare equal
    // to a SetEmpty interval.
    Interval& operator&=(const Interval& o) {
        start_ = start_ > o.start_ ? start_ : o.start_;
        end_ = end_ < o.end_ ? end_ : o.end_;
        return *this;
    }

private:
    // The default covers all time, so it is a neutral start for intersecting.
    TimeValue start_ = TIME_NegInfinity;
    TimeValue end_ = TIME_PosInfinity;
};

inline const Interval FOREVER(TIME_NegInfinity, TIME_PosInfinity);
