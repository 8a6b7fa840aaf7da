// The host's string type: what the plug-in writes with _M() reaches the host's UTF-8 names and
// messages and comes back unchanged, whichever width MCHAR has in this build.
#include <gtest/gtest.h>
#include <string>
#include "host/fp.h"
#include "host/interface.h"
#include "host/max_exceptions.h"
#include "host/mstr.h"
#include "host/values.h"

namespace {

class HostStrings : public ::testing::Test {
protected:
    void SetUp() override { GetCOREInterface()->ResetScene(); }
};

// Latin-1, Greek, CJK and a character outside the basic plane (a surrogate pair in UTF-16).
const MCHAR* const kNames[] = {_M("Efeu_\u00e4\u00f6\u00fc\u00df"), _M("\u03ba\u03b9\u03c3\u03c3\u03cc\u03c2"),
                               _M("\u5e38\u6625\u85e4"), _M("leaf_\U0001F33F"), _M("plain")};
const char* const kUtf8[] = {"Efeu_\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f", "\xce\xba\xce\xb9\xcf\x83\xcf\x83\xcf\x8c\xcf\x82",
                             "\xe5\xb8\xb8\xe6\x98\xa5\xe8\x97\xa4", "leaf_\xf0\x9f\x8c\xbf", "plain"};

TEST_F(HostStrings, NodeNamesRoundTripThroughTheHost) {
    Interface* ip = GetCOREInterface();
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
        SCOPED_TRACE(kUtf8[i]);
        INode* node = ip->CreateObjectNode(CreateNewTriObject());
        MSTR name = kNames[i];
        ip->MakeNameUnique(name);
        EXPECT_EQ(name, MSTR(kNames[i])) << "a free name stays as asked";
        node->SetName(name);
        EXPECT_EQ(node->GetName(), MSTR(kNames[i]));
        EXPECT_EQ(node->NameUtf8(), kUtf8[i]) << "kept in UTF-8 for the application";
        EXPECT_EQ(ip->GetINodeByName(kNames[i]), node);

        // A second node of that name gets the host's suffix after the non-ASCII stem.
        MSTR again = kNames[i];
        ip->MakeNameUnique(again);
        EXPECT_EQ(again, MSTR(kNames[i]) + _M("001"));
        INode* copy = ip->CreateObjectNode(CreateNewTriObject());
        copy->SetName(again);
        EXPECT_EQ(copy->NameUtf8(), std::string(kUtf8[i]) + "001");
        ScriptValueScope scope;
        Value* value = MAXNode::intern(node);
        scope.protect(value);
        EXPECT_EQ(value->describe(), std::string("$") + kUtf8[i]);
    }
}

TEST_F(HostStrings, ConversionKeepsEveryCharacterAndReplacesBrokenText) {
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
        EXPECT_EQ(ToUtf8(MSTR(kNames[i])), kUtf8[i]);
        EXPECT_EQ(FromUtf8(kUtf8[i]), MSTR(kNames[i]));
    }
    EXPECT_EQ(ToUtf8(static_cast<const MCHAR*>(nullptr)), "");
#if defined(TENDRILLA_WIDE_MCHAR)
    // Unpaired surrogates and malformed UTF-8 are no text: each becomes U+FFFD.
    const MSTR lone = {L'a', static_cast<MCHAR>(0xD83C), L'b', static_cast<MCHAR>(0xDF3F)};
    EXPECT_EQ(ToUtf8(lone), "a\xef\xbf\xbd" "b\xef\xbf\xbd");
    EXPECT_EQ(FromUtf8("x\xc3"), MSTR(L"x\uFFFD"));       // cut short
    EXPECT_EQ(FromUtf8("\xc0\xaf"), MSTR(L"\uFFFD\uFFFD")); // overlong '/'
    EXPECT_EQ(FromUtf8("\xed\xa0\x80"), MSTR(L"\uFFFD\uFFFD\uFFFD")); // an encoded surrogate
    EXPECT_EQ(FromUtf8("\xf4\x90\x80\x80"), MSTR(L"\uFFFD\uFFFD\uFFFD\uFFFD")); // past U+10FFFF
#endif
}

TEST_F(HostStrings, PlugInTextReachesScriptsInUtf8) {
    try {
        throw MAXException(MSTR(_M("ZB_Ivy.")) + kNames[0] + _M(": failed"));
    } catch (const MAXException& e) {
        EXPECT_EQ(e.message, std::string("ZB_Ivy.") + kUtf8[0] + ": failed");
        EXPECT_STREQ(e.what(), e.message.c_str());
    }
    struct Named : FPInterfaceDesc {
        Named()
            : FPInterfaceDesc(Interface_ID(0x1234, 0x5678), _M("Str\u00e4nge"), 0, nullptr, 0,
                              {{1, _M("gr\u00fc\u00dfe"), TYPE_VOID, {}}}, {}) {}
        FPStatus _dispatch_fn(FunctionID, TimeValue, FPValue&, FPParams*) override { return FPS_OK; }
    } desc;
    EXPECT_NE(desc.FindFunction("gr\xc3\xbc\xc3\x9f" "e"), nullptr);
    EXPECT_EQ(desc.FindFunction("grusse"), nullptr);
    EXPECT_EQ(ToUtf8(desc.internal_name), "Str\xc3\xa4nge");
}

} // namespace
