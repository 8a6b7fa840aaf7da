/*
 * Holds the ZB_Ivy interface to its contract: what its descriptor publishes, what a fresh model
 * contains, how values are stored or refused, and which errors come out. There are two routes in.
 * call() and the script property functions pass through the script engine, which checks counts and
 * types first, while Invoke on the interface object reaches the functions without those checks.
 * The model hangs off the interface object and is replaced by initIvy, which the fixture calls
 * before each of its tests; the leafOldAlgorithm flag sits on the interface object itself and
 * outlives the model.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>
#include "host/interface.h"
#include "host/max_exceptions.h"
#include "script/ivy_session.h"
#include "script/imxs_ivy.h"
#include "host/script_engine.h"

namespace {

FPInterface* ivy() { return GetCOREInterfaceByName("ZB_Ivy"); }

FPValue call(const std::string& name, std::vector<FPValue> args = {}) { return script::call(ivy(), name, args); }

// A closed triangle-mesh tetrahedron node: something setClimbNode can capture.
INode* makeTetraNode() {
    TriObject* tri = CreateNewTriObject();
    Mesh& m = tri->GetMesh();
    m.setNumVerts(4);
    m.verts = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1)};
    m.setNumFaces(4);
    // The four faces are wound consistently: two faces that share an edge run along it in opposite
    // directions. Edge 0-1, for instance, is 1 to 0 in the first face and 0 to 1 in the second.
    m.faces[0].setVerts(0, 2, 1);
    m.faces[1].setVerts(0, 1, 3);
    m.faces[2].setVerts(0, 3, 2);
    m.faces[3].setVerts(1, 2, 3);
    return GetCOREInterface()->CreateObjectNode(tri);
}

// Runs a body with no current model, restoring the interface afterwards.
template <class F> void withoutModel(F body) {
    IMXS_Ivy& itf = ivyInterface();
    // The model is set aside and not deleted, so the same object is back afterwards. The body must
    // not call initIvy, because the restore would then overwrite the pointer to the new model.
    IvySession* saved = itf.model;
    itf.model = nullptr;
    try {
        // A body that throws would otherwise leave the interface without its model for the tests
        // that follow. The exception is passed on after the restore, so the failure is still
        // reported.
        body();
    } catch (...) {
        itf.model = saved;
        throw;
    }
    itf.model = saved;
}

class IvyInterface : public ::testing::Test {
protected:
    void SetUp() override {
        GetCOREInterface()->ResetScene();
        // A test that leaves this flag on would otherwise change the starting state of the next
        // one.
        ivyInterface().leafOldAlgorithm = false;
        call("initIvy");
    }
};

// This test does without the fixture, since the descriptor belongs to the interface and needs no
// model.
TEST(IvyRegistry, InterfaceIsRegisteredByIdAndName) {
    FPInterface* byId = GetCOREInterface(ZB_IVY_INTERFACE_ID);
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(byId, ivy());
    FPInterfaceDesc* d = byId->GetDesc();
    EXPECT_EQ(d->internal_name, _M("ZB_Ivy"));
    EXPECT_EQ(d->flags & FP_CORE, FP_CORE);
    EXPECT_EQ(d->functions.size(), 43u);
    EXPECT_EQ(d->props.size(), 38u);
    // Identifiers have gaps, so a position in the table is not an identifier: 26 belongs to no
    // function, and position 6 below holds identifier 20.
    EXPECT_EQ(d->GetFunctionDef(26), nullptr);
    // Registration order and identifiers of a few landmarks.
    EXPECT_EQ(d->functions[6].internal_name, _M("setSeedPos"));
    EXPECT_EQ(d->functions[6].ID, 20);
    EXPECT_EQ(d->functions[42].internal_name, _M("leafAxisDVectors"));
    EXPECT_EQ(d->props[21].internal_name, _M("leafOldAlgorithm"));
    EXPECT_EQ(d->props[21].getter_ID, 65);
    EXPECT_EQ(d->props[37].internal_name, _M("growing"));
    EXPECT_EQ(d->props[37].setter_ID, 116);
    const FPFunctionDef* coll = d->GetFunctionDef(7);
    ASSERT_NE(coll, nullptr);
    ASSERT_EQ(coll->params.size(), 4u);
    EXPECT_EQ(coll->result_type, TYPE_BOOL);
    // The _BR types mark by-reference parameters, for which the script engine refuses a plain
    // value, as the last test shows with setSeedPos.
    EXPECT_EQ(coll->params[0].type, TYPE_POINT3_BR);
    EXPECT_EQ(coll->params[3].type, TYPE_BOOL_BR);
    // Both validated properties share one validator.
    EXPECT_NE(d->FindProperty("upvector")->validator, nullptr);
    EXPECT_EQ(d->FindProperty("upvector")->validator, d->FindProperty("randvectorfactor")->validator);
    EXPECT_EQ(d->FindProperty("ivysize")->validator, nullptr);
}

// One expected default. type tells which of f, i, b and p counts; the others keep their zeros.
// Rows are filled in member order, so an int row needs a filler for f first: {"parents", TYPE_INT,
// 0, 4} sets f to 0 and i to 4.
struct Default {
    const char* name;
    ParamType2 type;
    float f = 0.0f;
    int i = 0;
    bool b = false;
    Point3 p{0.0f, 0.0f, 0.0f};
};

TEST_F(IvyInterface, EveryPropertyStartsAtItsDefault) {
    const Default table[] = {
        {"primaryweight", TYPE_FLOAT, 0.85f}, {"randomweight", TYPE_FLOAT, 0.5f},
        {"gravityweight", TYPE_FLOAT, 1.0f}, {"adhesionweight", TYPE_FLOAT, 0.1751f},
        {"upvector", TYPE_POINT3, 0, 0, false, Point3(0.0f, 0.0f, 0.25f)}, {"ivysize", TYPE_FLOAT, 0.005f},
        {"iterationsbeforebranching", TYPE_INT, 0, 10}, {"branchingprobability", TYPE_FLOAT, 0.8f},
        {"leafmultiplier", TYPE_INT, 0, 10}, {"leafprobability", TYPE_FLOAT, 0.7f},
        {"parents", TYPE_INT, 0, 4}, {"randvectorfactor", TYPE_POINT3, 0, 0, false, Point3(0.5f, 0.5f, 0.5f)},
        {"distancereduction", TYPE_FLOAT, 5.0f}, {"maxfloatlength", TYPE_FLOAT, 1.0f},
        {"maxfloatlengthVariation", TYPE_FLOAT, 35.0f}, {"maxadhesiondistance", TYPE_FLOAT, 5.0f},
        {"randomseed", TYPE_INT, 0, 5431}, {"ivyiterations", TYPE_INT, 0, 1},
        {"avoidSamePoint", TYPE_bool, 0, 0, false}, {"branchsize", TYPE_FLOAT, 0.15f},
        {"leavesize", TYPE_FLOAT, 1.5f}, {"leafOldAlgorithm", TYPE_bool, 0, 0, false},
        {"leafScaleByAge", TYPE_bool, 0, 0, true}, {"leafScaleRandomFrom", TYPE_FLOAT, 0.9f},
        {"leafScaleRandomTo", TYPE_FLOAT, 1.1f}, {"leafScaleByAgeMult", TYPE_FLOAT, 1.0f},
        {"leafAlignToSurface", TYPE_bool, 0, 0, true}, {"leafAlignToGrowDir", TYPE_bool, 0, 0, true},
        {"leafRotationXFrom", TYPE_FLOAT, 0.0f}, {"leafRotationXTo", TYPE_FLOAT, 0.0f},
        {"leafRotationYFrom", TYPE_FLOAT, 0.0f}, {"leafRotationYTo", TYPE_FLOAT, 0.0f},
        {"leafRotationZFrom", TYPE_FLOAT, 50.0f}, {"leafRotationZTo", TYPE_FLOAT, 80.0f},
        {"leafRotationPhi", TYPE_bool, 0, 0, false}, {"leafRotationTheta", TYPE_bool, 0, 0, false},
        {"useMultiCore", TYPE_bool, 0, 0, true}, {"growing", TYPE_bool, 0, 0, false},
    };
    // Ties the table to the descriptor: a property added without a row here fails at this count.
    ASSERT_EQ(std::size(table), ivy()->GetDesc()->props.size());
    for (const Default& d : table) {
        SCOPED_TRACE(d.name);
        FPValue v = script::get_property(ivy(), d.name);
        // Asserted before the switch, because the type decides which member of v may be read.
        ASSERT_EQ(v.type, d.type);
        switch (d.type) {
        case TYPE_FLOAT: EXPECT_EQ(v.f, d.f); break; // exact 32-bit floats
        case TYPE_INT: EXPECT_EQ(v.i, d.i); break;
        case TYPE_bool: EXPECT_EQ(v.b, d.b); break;
        // What remains are the two TYPE_POINT3 rows, whose value is reached through a pointer.
        default: EXPECT_EQ(*v.p, d.p);
        }
    }
    EXPECT_EQ(call("getRootsCount").i, 0);
    EXPECT_EQ(call("getLeavesCount").i, 0);
    EXPECT_FALSE(call("isWorking").b);
    EXPECT_FALSE(call("isIvyCreated").b);
    EXPECT_EQ(call("getBoundingSphereRadius").f, 0.0f);
    EXPECT_EQ(call("getVersion").f, 0.76f);
    IvySession& m = *ivyInterface().model;
    EXPECT_EQ(m.sizeFactor, 0.0127f);
    EXPECT_EQ(m.drawEveryNth, 1);
    EXPECT_TRUE(m.displayLines && m.displayPoints);
    EXPECT_EQ(m.leafAxisVector[3], Point3(-1.0f, 0.0f, 0.0f));
    EXPECT_FALSE(m.climbMesh);
    // Row 0 of an identity matrix would be (1, 0, 0). A fresh model has zeros there, so climbTM is
    // not a usable transform before a climb object has been captured.
    EXPECT_EQ(m.climbTM.GetRow(0), Point3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(m.climbTM.GetRow(3), Point3(0.0f, 0.0f, 0.0f));
}

// A negative ivysize, zero parents and a negative leafmultiplier come back as they went in, so
// code that reads these properties cannot count on a sensible range. The upvector case is huge but
// finite, because its validator refuses other values.
TEST_F(IvyInterface, PropertiesStoreWhatTheyAreGivenUnchecked) {
    struct Case {
        const char* name;
        FPValue value;
    } cases[] = {
        {"ivysize", FPValue::Float(-3.5f)},      {"parents", FPValue::Int(0)},
        {"leafmultiplier", FPValue::Int(-7)},    {"branchingprobability", FPValue::Float(0.0f)},
        {"maxfloatlengthVariation", FPValue::Float(250.0f)}, {"randomseed", FPValue::Int(-1)},
        {"upvector", FPValue::Pt(Point3(1e30f, -1e30f, 0.0f))}, {"useMultiCore", FPValue::Bool(false)},
        {"leafOldAlgorithm", FPValue::Bool(true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script::set_property(ivy(), c.name, c.value);
        FPValue back = script::get_property(ivy(), c.name);
        ASSERT_EQ(back.type, c.value.type);
        if (back.type == TYPE_FLOAT) EXPECT_EQ(back.f, c.value.f);
        else if (back.type == TYPE_INT) EXPECT_EQ(back.i, c.value.i);
        else if (back.type == TYPE_bool) EXPECT_EQ(back.b, c.value.b);
        else EXPECT_EQ(*back.p, *c.value.p);
    }
    // A second model starts over from the defaults.
    call("initIvy");
    // Both properties were changed in the loop above, so finding 0.005 and 4 again shows that the
    // values went with the old model.
    EXPECT_EQ(script::get_property(ivy(), "ivysize").f, 0.005f);
    EXPECT_EQ(script::get_property(ivy(), "parents").i, 4);
}

TEST_F(IvyInterface, ValidatedPointsRefuseNonFiniteComponents) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Both properties share a validator, yet each goes through nine cases, three axes times three
    // bad values, which makes 18 refusals.
    for (const char* prop : {"upvector", "randvectorfactor"}) {
        // Dereferenced into a copy, so that the later comparison uses the value from before the
        // attempts.
        Point3 before = *script::get_property(ivy(), prop).p;
        for (int axis = 0; axis < 3; ++axis)
            for (float bad : {inf, -inf, nan}) {
                SCOPED_TRACE(std::string(prop) + " axis " + std::to_string(axis));
                Point3 p(1.0f, 2.0f, 3.0f);
                // One bad component stands between finite ones, so a check that skipped an axis
                // would let the point through.
                p[axis] = bad;
                try {
                    script::set_property(ivy(), prop, FPValue::Pt(p));
                    // Reached when set_property returns normally. It records a failure without
                    // leaving the loop, so the remaining cases still run.
                    ADD_FAILURE() << "accepted a non-finite point";
                } catch (const ScriptError& e) {
                    EXPECT_EQ(e.message, "Point must be a valid position.");
                }
                EXPECT_EQ(*script::get_property(ivy(), prop).p, before);
            }
    }
}

// Every function that reads arguments refuses a short list before changing anything; the ones with
// several arguments look at their highest index first.
TEST_F(IvyInterface, ShortArgumentListsRaiseTheArrayError) {
    IMXS_Ivy& itf = ivyInterface();
    INode* node = makeTetraNode();
    Point3 p(1, 2, 3);
    BOOL flag = FALSE;
    // computeCollision, for example, gets three of its four arguments. Looking at index 3 first
    // raises the error before the call can write through its by-reference arguments, which is why
    // p is compared at the end.
    struct Case {
        FunctionID fid;
        std::vector<FPValue> args; // one short of what the function reads
    } cases[] = {
        {IMXS_Ivy::em_setClimbNode, {}},
        {IMXS_Ivy::em_setSeedNode, {}},
        {IMXS_Ivy::em_setLeafCustomNode, {}},
        {IMXS_Ivy::em_setUseLeafCustomNode, {}},
        {IMXS_Ivy::em_setSeedPos, {}},
        {IMXS_Ivy::em_computeAdhesion, {FPValue::Node(node), FPValue::Float(1.0f)}},
        {IMXS_Ivy::em_computeCollision, {FPValue::PtRef(&p), FPValue::PtRef(&p), FPValue::Node(node)}},
        {IMXS_Ivy::em_drawBranches, {}},
        {IMXS_Ivy::em_drawLeaves, {FPValue::Int(1)}},
        {IMXS_Ivy::em_setDisplayMode, {FPValue::Bool(false)}},
        {IMXS_Ivy::em_setLeavesInstanceMode, {}},
        {IMXS_Ivy::em_setDrawEveryNth, {}},
        {IMXS_Ivy::em_setFastGrow, {}},
        {IMXS_Ivy::em_leafAxisBenabled, {}},
        {IMXS_Ivy::em_leafAxisCVectors, {}},
        {IMXS_Ivy::em_setPrimaryWeight, {}},
        {IMXS_Ivy::em_setUpVector, {}},
        {IMXS_Ivy::em_setLeafOldAlgorithm, {}},
        {IMXS_Ivy::em_setGrowing, {}},
    };
    IvySession* m = itf.model;
    for (auto& c : cases) {
        SCOPED_TRACE(c.fid);
        FPParams params;
        for (auto& a : c.args) params.params.append(a);
        FPValue result;
        try {
            // Invoke is called directly because script::call refuses a wrong argument count with a
            // ScriptError of its own, and the function's own check would not be reached.
            itf.Invoke(c.fid, 0, result, &params);
            ADD_FAILURE() << "no error";
        } catch (const MaxSDK::Util::OutOfRangeException& e) {
            EXPECT_STREQ(e.what(), "Argument index out of bounds, passed into a MaxSDK::Array::operator[]");
        }
        // TYPE_VOID is the state of an FPValue that nothing has been written to, so no result may
        // be stored before the arguments are read.
        EXPECT_EQ(result.type, TYPE_VOID);
    }
    EXPECT_EQ(itf.model, m);
    // This would be false if setDisplayMode had stored its first argument, false, before looking
    // for the second.
    EXPECT_TRUE(m->displayLines);
    EXPECT_EQ(m->roots.size(), 0u);
    EXPECT_FALSE(itf.leafOldAlgorithm);
    EXPECT_EQ(m->seedNode, nullptr);
    EXPECT_EQ(p, Point3(1, 2, 3));
    EXPECT_EQ(flag, FALSE);
}

TEST_F(IvyInterface, IdentifiersOutsideTheTablesAreNoSuchFunction) {
    // 26 is a gap inside the function table, so a plain range check on the identifier would not be
    // enough.
    for (FunctionID fid : {26, -1, 120, 121, 1000}) {
        SCOPED_TRACE(fid);
        FPParams params;
        params.params.append(FPValue::Int(1));
        FPValue result;
        // An unknown identifier is answered with a status code and not with an exception, and the
        // result stays unwritten.
        EXPECT_EQ(ivyInterface().Invoke(fid, 0, result, &params), FPS_NO_SUCH_FUNCTION);
        EXPECT_EQ(result.type, TYPE_VOID);
    }
}

TEST_F(IvyInterface, StateFunctionsWithoutAModel) {
    withoutModel([] {
        // The version, the initialized state and leafOldAlgorithm are available without a model,
        // so these calls must not raise the error that the functions below do.
        EXPECT_EQ(call("getVersion").f, 0.76f);
        EXPECT_NO_THROW(call("isInitialized"));
        EXPECT_NO_THROW(script::set_property(ivy(), "leafOldAlgorithm", FPValue::Bool(true)));
        EXPECT_TRUE(script::get_property(ivy(), "leafOldAlgorithm").b);
        // Anything that needs a model names what is missing.
        for (const char* fn : {"grow", "getRootsCount", "resetIvy"}) {
            try {
                call(fn);
                ADD_FAILURE() << fn;
            } catch (const MAXException& e) {
                // The message has to name initIvy, the call that supplies a model, as well as the
                // function that was called.
                EXPECT_NE(e.message.find("initIvy"), std::string::npos) << e.message;
                EXPECT_NE(e.message.find(fn), std::string::npos) << e.message;
            }
        }
        EXPECT_THROW(script::get_property(ivy(), "ivysize"), MAXException);
    });
}

// isInitialized reports how the last setClimbNode call ended, not whether the current model has a
// climb object. After a later initIvy, a true answer therefore says nothing about the new model.
TEST_F(IvyInterface, InitializedFollowsTheLastClimbCaptureAcrossInitIvy) {
    INode* node = makeTetraNode();
    EXPECT_TRUE(call("setClimbNode", {FPValue::Node(node)}).b);
    EXPECT_TRUE(call("isInitialized").b);
    call("initIvy"); // a new model without a climb object, but the flag stays
    EXPECT_TRUE(call("isInitialized").b);
    // Passing a null node returns false and also clears the flag that the first capture set.
    EXPECT_FALSE(call("setClimbNode", {FPValue::Node(nullptr)}).b);
    EXPECT_FALSE(call("isInitialized").b);
}

TEST_F(IvyInterface, LeafOldAlgorithmLivesOnTheInterface) {
    script::set_property(ivy(), "leafOldAlgorithm", FPValue::Bool(true));
    // The new model must leave the flag alone, unlike ivysize and parents, which go back to their
    // defaults.
    call("initIvy");
    EXPECT_TRUE(script::get_property(ivy(), "leafOldAlgorithm").b);
}

TEST_F(IvyInterface, LeafAxisFunctionsTouchOnlyTheirAxis) {
    IvySession& m = *ivyInterface().model;
    Point3 v(7, 8, 9);
    // The letter in the function name selects the array index: D writes index 3 here, and B writes
    // index 1 below. The neighbouring axes are compared with their defaults to catch a write to
    // the wrong index.
    call("leafAxisDVectors", {FPValue::PtRef(&v)});
    EXPECT_EQ(m.leafAxisVector[3], v);
    EXPECT_EQ(m.leafAxisVector[2], Point3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(m.leafAxisVector[0], Point3(1.0f, 0.0f, 0.0f));
    v = Point3(0, 0, 0); // the stored vector is a copy
    EXPECT_EQ(m.leafAxisVector[3], Point3(7, 8, 9));
    call("leafAxisBenabled", {FPValue::Bool(true)});
    EXPECT_TRUE(m.leafAxisEnabled[1]);
    EXPECT_FALSE(m.leafAxisEnabled[0] || m.leafAxisEnabled[2] || m.leafAxisEnabled[3]);
}

TEST_F(IvyInterface, SettersOfTheStoringFunctions) {
    IvySession& m = *ivyInterface().model;
    // The two flags get different values, so a call that mixed up its arguments would show.
    call("setDisplayMode", {FPValue::Bool(false), FPValue::Bool(true)});
    EXPECT_FALSE(m.displayLines);
    EXPECT_TRUE(m.displayPoints);
    call("setDrawEveryNth", {FPValue::Int(-3)});
    // Stored as given, so code that reads drawEveryNth cannot assume that it is positive.
    EXPECT_EQ(m.drawEveryNth, -3);
    call("setLeavesInstanceMode", {FPValue::Bool(true)});
    call("setUseLeafCustomNode", {FPValue::Bool(true)});
    call("setFastGrow", {FPValue::Bool(true)});
    EXPECT_TRUE(m.leavesInstanceMode && m.useLeafCustomNode && m.fastGrow);
    // Nodes: undefined is refused and changes nothing.
    INode* node = makeTetraNode();
    EXPECT_TRUE(call("setLeafCustomNode", {FPValue::Node(node)}).b);
    // The null node comes second, when leafCustomNode already holds a node that a mistaken store
    // would overwrite.
    EXPECT_FALSE(call("setLeafCustomNode", {FPValue::Node(nullptr)}).b);
    EXPECT_EQ(m.leafCustomNode, node);
}

TEST_F(IvyInterface, InitIvyReleasesTheReplacedModelAndItsPreview) {
    IvySession* old = ivyInterface().model;
    // Gives initIvy a callback to unregister. If it stayed in the host's list, the host would call
    // into a released model at the next redraw.
    GetCOREInterface()->RegisterViewportDisplayCallback(FALSE, &old->previewCallback);
    call("initIvy");
    EXPECT_NE(ivyInterface().model, nullptr);
    // The old model is gone by now, so its callback serves here as an address to look for in the
    // host's list.
    for (auto* cb : GetCOREInterface()->ViewportDisplayCallbacks(FALSE)) EXPECT_NE(cb, &old->previewCallback);
}

TEST_F(IvyInterface, TheScriptEngineChecksCountsAndTypes) {
    // The first three calls go wrong in turn by too few arguments, too many and a wrong type; the
    // next two use names that the descriptor does not have.
    EXPECT_THROW(call("setDrawEveryNth"), ScriptError);
    EXPECT_THROW(call("setDrawEveryNth", {FPValue::Int(1), FPValue::Int(2)}), ScriptError);
    EXPECT_THROW(call("setDrawEveryNth", {FPValue::Pt(Point3(1, 2, 3))}), ScriptError);
    EXPECT_THROW(call("noSuchFunction"), ScriptError);
    EXPECT_THROW(script::get_property(ivy(), "noSuchProperty"), ScriptError);
    // A by-reference argument must be passed by reference.
    EXPECT_THROW(call("setSeedPos", {FPValue::Pt(Point3(1, 2, 3))}), ScriptError);
    // An integer where a float is wanted converts, as in scripts.
    script::set_property(ivy(), "ivysize", FPValue::Int(2));
    // The property type decides what is stored: the integer 2 reads back as the float 2.0.
    EXPECT_EQ(script::get_property(ivy(), "ivysize").f, 2.0f);
}

} // namespace
