/*
 * Publishes the ivy to scripts as the ZB_Ivy interface: two tables describe its functions and
 * properties, and one dispatcher turns an identifier and its arguments into work on the current
 * session. A call enters through _dispatch_fn, which takes the call lock and refuses changes
 * during a callout, and then goes on to dispatch. Properties are served from kProps by a typed
 * load or store, functions by a switch. Most calls need a session made by initIvy and raise a
 * script error without one, while a few settings live on the interface itself and outlast the
 * session.
 */
#include "script/imxs_ivy.h"
#include <cmath>
#include <memory>
#include "script/data_export.h"
#include "host/call_lock.h"
#include "host/interface.h"
#include "host/max_exceptions.h"
#include "model/surface_queries.h"
#include "output/outputs.h"
#include "script/ivy_session.h"
#include "host/values.h"

// The pointer in the value is read only when the type says it holds a point, so another type and a
// null point both end in the message. NaN and infinite coordinates are refused; a zero vector
// passes.
bool Point3Validator::Validate(FPInterface*, FunctionID, int, FPValue& val, MSTR& msg) {
    const Point3* p = (val.type == TYPE_POINT3 || val.type == TYPE_POINT3_BR) ? val.p : nullptr;
    if (p && std::isfinite(p->x) && std::isfinite(p->y) && std::isfinite(p->z)) return true;
    msg = _M("Point must be a valid position.");
    return false;
}

// The first request comes from propertyTable while theIvyInterface is being constructed, so the
// validator is complete before the interface is and is destroyed after it.
Point3Validator* GetPoint3Validator() {
    static Point3Validator validator; // made once, on first request, thread-safely
    return &validator;
}

namespace {

// The properties: script name, type, setter identifier (the getter is the next one) and where the
// value lives in the model.
struct PropEntry {
    const MCHAR* name;
    ParamType2 type;
    FunctionID setter;
    // A function rather than an address, because initIvy replaces the model: the field has to be
    // found anew in whichever model is current at the time of the call.
    void* (*field)(IvyModel&); // null: the interface's own leafOldAlgorithm
    bool validated;
};

// The lambda captures nothing, so it converts to the plain function pointer that PropEntry stores.
// The member's type is lost in the void pointer, and only the type column of the same row can
// restore it.
#define FIELD(member) [](IvyModel& m) -> void* { return &m.member; }
// In each row the type must match the C++ type of the member, since loadField and storeField cast
// by it: TYPE_bool is a bool, not the wider BOOL. A getter has no column of its own; its
// identifier must directly follow the setter's.
const PropEntry kProps[] = {
    {_M("primaryweight"), TYPE_FLOAT, IMXS_Ivy::em_setPrimaryWeight, FIELD(primaryWeight), false},
    {_M("randomweight"), TYPE_FLOAT, IMXS_Ivy::em_setRandomWeight, FIELD(randomWeight), false},
    {_M("gravityweight"), TYPE_FLOAT, IMXS_Ivy::em_setGravityWeight, FIELD(gravityWeight), false},
    {_M("adhesionweight"), TYPE_FLOAT, IMXS_Ivy::em_setAdhesionWeight, FIELD(adhesionWeight), false},
    {_M("upvector"), TYPE_POINT3, IMXS_Ivy::em_setUpVector, FIELD(upVector), true},
    {_M("ivysize"), TYPE_FLOAT, IMXS_Ivy::em_setIvySize, FIELD(ivySize), false},
    {_M("iterationsbeforebranching"), TYPE_INT, IMXS_Ivy::em_setIterationsBeforeBranching,
     FIELD(iterationsBeforeBranching), false},
    {_M("branchingprobability"), TYPE_FLOAT, IMXS_Ivy::em_setBranchingProbability, FIELD(branchingProbability), false},
    {_M("leafmultiplier"), TYPE_INT, IMXS_Ivy::em_setLeafMultiplier, FIELD(leafMultiplier), false},
    {_M("leafprobability"), TYPE_FLOAT, IMXS_Ivy::em_setLeafProbability, FIELD(leafProbability), false},
    {_M("parents"), TYPE_INT, IMXS_Ivy::em_setParents, FIELD(parents), false},
    {_M("randvectorfactor"), TYPE_POINT3, IMXS_Ivy::em_setRandVectorFactor, FIELD(randVectorFactor), true},
    {_M("distancereduction"), TYPE_FLOAT, IMXS_Ivy::em_setDistanceReduction, FIELD(distanceReduction), false},
    {_M("maxfloatlength"), TYPE_FLOAT, IMXS_Ivy::em_setMaxFloatLength, FIELD(maxFloatLength), false},
    {_M("maxfloatlengthVariation"), TYPE_FLOAT, IMXS_Ivy::em_setMaxFloatLengthVariation, FIELD(maxFloatLengthVariation),
     false},
    {_M("maxadhesiondistance"), TYPE_FLOAT, IMXS_Ivy::em_setMaxAdhesionDistance, FIELD(maxAdhesionDistance), false},
    {_M("randomseed"), TYPE_INT, IMXS_Ivy::em_setRandomSeed, FIELD(randomSeed), false},
    {_M("ivyiterations"), TYPE_INT, IMXS_Ivy::em_setIvyIterations, FIELD(ivyIterations), false},
    {_M("avoidSamePoint"), TYPE_bool, IMXS_Ivy::em_setAvoidSamePoint, FIELD(avoidSamePoint), false},
    {_M("branchsize"), TYPE_FLOAT, IMXS_Ivy::em_setBranchSize, FIELD(branchSize), false},
    {_M("leavesize"), TYPE_FLOAT, IMXS_Ivy::em_setLeafSize, FIELD(leafSize), false},
    {_M("leafOldAlgorithm"), TYPE_bool, IMXS_Ivy::em_setLeafOldAlgorithm, nullptr, false},
    {_M("leafScaleByAge"), TYPE_bool, IMXS_Ivy::em_setLeafScaleByAge, FIELD(leafScaleByAge), false},
    {_M("leafScaleRandomFrom"), TYPE_FLOAT, IMXS_Ivy::em_setLeafScaleRandomFrom, FIELD(leafScaleRandomFrom), false},
    {_M("leafScaleRandomTo"), TYPE_FLOAT, IMXS_Ivy::em_setLeafScaleRandomTo, FIELD(leafScaleRandomTo), false},
    {_M("leafScaleByAgeMult"), TYPE_FLOAT, IMXS_Ivy::em_setLeafScaleByAgeMult, FIELD(leafScaleByAgeMult), false},
    {_M("leafAlignToSurface"), TYPE_bool, IMXS_Ivy::em_setLeafAlignToSurface, FIELD(leafAlignToSurface), false},
    {_M("leafAlignToGrowDir"), TYPE_bool, IMXS_Ivy::em_setLeafAlignToGrowDir, FIELD(leafAlignToGrowDir), false},
    {_M("leafRotationXFrom"), TYPE_FLOAT, IMXS_Ivy::em_setLeafRotationXFrom, FIELD(leafRotationXFrom), false},
    {_M("leafRotationXTo"), TYPE_FLOAT, IMXS_Ivy::em_setLeafRotationXTo, FIELD(leafRotationXTo), false},
    {_M("leafRotationYFrom"), TYPE_FLOAT, IMXS_Ivy::em_setLeafRotationYFrom, FIELD(leafRotationYFrom), false},
    {_M("leafRotationYTo"), TYPE_FLOAT, IMXS_Ivy::em_setLeafRotationYTo, FIELD(leafRotationYTo), false},
    {_M("leafRotationZFrom"), TYPE_FLOAT, IMXS_Ivy::em_setLeafRotationZFrom, FIELD(leafRotationZFrom), false},
    {_M("leafRotationZTo"), TYPE_FLOAT, IMXS_Ivy::em_setLeafRotationZTo, FIELD(leafRotationZTo), false},
    {_M("leafRotationPhi"), TYPE_bool, IMXS_Ivy::em_setLeafRotationPhi, FIELD(leafRotationPhi), false},
    {_M("leafRotationTheta"), TYPE_bool, IMXS_Ivy::em_setLeafRotationTheta, FIELD(leafRotationTheta), false},
    {_M("useMultiCore"), TYPE_bool, IMXS_Ivy::em_setUseMultiCore, FIELD(useMultiCore), false},
    {_M("growing"), TYPE_bool, IMXS_Ivy::em_setGrowing, FIELD(growing), false},
};
#undef FIELD

// Accepts either identifier of a property and returns the shared row; the caller compares with the
// setter to tell a write from a read. If a setter were 100, both 100 and 101 would find its row.
// Null means that no property has the identifier.
const PropEntry* findProp(FunctionID fid) {
    for (const auto& e : kProps)
        if (fid == e.setter || fid == e.setter + 1) return &e;
    return nullptr;
}

// The position of a parameter in its row is the index dispatch reads it by, so the two must change
// together. In computeCollision, for instance, the object is argument 2 and the climbing state
// argument 3.
std::vector<FPFunctionDef> functionTable() {
    using P = FPParamDef;
    return {
        {IMXS_Ivy::em_initIvy, _M("initIvy"), TYPE_VOID, {}},
        {IMXS_Ivy::em_setClimbNode, _M("setClimbNode"), TYPE_bool, {P{_M("climbObj"), TYPE_INODE}}},
        {IMXS_Ivy::em_setSeedNode, _M("setSeedNode"), TYPE_bool, {P{_M("seedObj"), TYPE_INODE}}},
        {IMXS_Ivy::em_setLeafCustomNode, _M("setLeafCustomNode"), TYPE_bool, {P{_M("leafCustomObj"), TYPE_INODE}}},
        {IMXS_Ivy::em_setUseLeafCustomNode, _M("setUseLeafCustomNode"), TYPE_VOID, {P{_M("val"), TYPE_bool}}},
        {IMXS_Ivy::em_getBoundingSphereRadius, _M("getBoundingSphereRadius"), TYPE_FLOAT, {}},
        {IMXS_Ivy::em_setSeedPos, _M("setSeedPos"), TYPE_VOID, {P{_M("val"), TYPE_POINT3_BR}}},
        {IMXS_Ivy::em_computeAdhesion, _M("computeAdhesion"), TYPE_POINT3,
         {P{_M("Object"), TYPE_INODE}, P{_M("local_maxAdhesionDistance"), TYPE_FLOAT}, P{_M("Pos"), TYPE_POINT3_BR}}},
        {IMXS_Ivy::em_computeCollision, _M("computeCollision"), TYPE_BOOL,
         {P{_M("oldPos"), TYPE_POINT3_BR}, P{_M("newPos"), TYPE_POINT3_BR}, P{_M("Object"), TYPE_INODE},
          P{_M("climbingState"), TYPE_BOOL_BR}}},
        {IMXS_Ivy::em_getIvyData, _M("getIvyData"), TYPE_VALUE, {}},
        {IMXS_Ivy::em_getLeavesNodes, _M("getLeavesNodes"), TYPE_VALUE, {}},
        {IMXS_Ivy::em_grow, _M("grow"), TYPE_VOID, {}},
        {IMXS_Ivy::em_drawBranches, _M("drawBranches"), TYPE_VOID, {P{_M("matID"), TYPE_INT}}},
        {IMXS_Ivy::em_drawLeaves, _M("drawLeaves"), TYPE_VOID, {P{_M("matIDfrom"), TYPE_INT}, P{_M("matIDto"), TYPE_INT}}},
        {IMXS_Ivy::em_drawSplines, _M("drawSplines"), TYPE_VOID, {}},
        {IMXS_Ivy::em_deleteSplines, _M("deleteSplines"), TYPE_VOID, {}},
        {IMXS_Ivy::em_deleteBranches, _M("deleteBranches"), TYPE_VOID, {}},
        {IMXS_Ivy::em_deleteLeaves, _M("deleteLeaves"), TYPE_VOID, {}},
        {IMXS_Ivy::em_resetIvy, _M("resetIvy"), TYPE_VOID, {}},
        {IMXS_Ivy::em_registerDisplayRedraw, _M("registerDisplayRedraw"), TYPE_VOID, {}},
        {IMXS_Ivy::em_unregisterDisplayRedraw, _M("unregisterDisplayRedraw"), TYPE_VOID, {}},
        {IMXS_Ivy::em_setDisplayMode, _M("setDisplayMode"), TYPE_VOID, {P{_M("lines"), TYPE_bool}, P{_M("points"), TYPE_bool}}},
        {IMXS_Ivy::em_setLeavesInstanceMode, _M("setLeavesInstanceMode"), TYPE_VOID, {P{_M("val"), TYPE_bool}}},
        {IMXS_Ivy::em_setDrawEveryNth, _M("setDrawEveryNth"), TYPE_VOID, {P{_M("val"), TYPE_INT}}},
        {IMXS_Ivy::em_getRootsCount, _M("getRootsCount"), TYPE_INT, {}},
        {IMXS_Ivy::em_getLeavesCount, _M("getLeavesCount"), TYPE_INT, {}},
        {IMXS_Ivy::em_isInitialized, _M("isInitialized"), TYPE_bool, {}},
        {IMXS_Ivy::em_isWorking, _M("isWorking"), TYPE_bool, {}},
        {IMXS_Ivy::em_isIvyCreated, _M("isIvyCreated"), TYPE_bool, {}},
        {IMXS_Ivy::em_getVersion, _M("getVersion"), TYPE_FLOAT, {}},
        {IMXS_Ivy::em_getBranchesMesh, _M("getBranchesMesh"), TYPE_VALUE, {}},
        {IMXS_Ivy::em_getLeavesMesh, _M("getLeavesMesh"), TYPE_VALUE, {}},
        {IMXS_Ivy::em_getBranchesSpline, _M("getBranchesSpline"), TYPE_VALUE, {}},
        {IMXS_Ivy::em_cleanUP, _M("cleanUP"), TYPE_VOID, {}},
        {IMXS_Ivy::em_setFastGrow, _M("setFastGrow"), TYPE_VOID, {P{_M("val"), TYPE_bool}}},
        {IMXS_Ivy::em_leafAxisAenabled, _M("leafAxisAenabled"), TYPE_VOID, {P{_M("val"), TYPE_bool}}},
        {IMXS_Ivy::em_leafAxisBenabled, _M("leafAxisBenabled"), TYPE_VOID, {P{_M("val"), TYPE_bool}}},
        {IMXS_Ivy::em_leafAxisCenabled, _M("leafAxisCenabled"), TYPE_VOID, {P{_M("val"), TYPE_bool}}},
        {IMXS_Ivy::em_leafAxisDenabled, _M("leafAxisDenabled"), TYPE_VOID, {P{_M("val"), TYPE_bool}}},
        {IMXS_Ivy::em_leafAxisAVectors, _M("leafAxisAVectors"), TYPE_VOID, {P{_M("val"), TYPE_POINT3_BR}}},
        {IMXS_Ivy::em_leafAxisBVectors, _M("leafAxisBVectors"), TYPE_VOID, {P{_M("val"), TYPE_POINT3_BR}}},
        {IMXS_Ivy::em_leafAxisCVectors, _M("leafAxisCVectors"), TYPE_VOID, {P{_M("val"), TYPE_POINT3_BR}}},
        {IMXS_Ivy::em_leafAxisDVectors, _M("leafAxisDVectors"), TYPE_VOID, {P{_M("val"), TYPE_POINT3_BR}}},
    };
}

// Builds the host's property list from kProps, so a property is described in one place. The
// getter's identifier comes first in each definition, and only rows marked as validated carry the
// point check; the others get a null validator.
std::vector<FPPropDef> propertyTable() {
    std::vector<FPPropDef> r;
    for (const auto& e : kProps)
        r.push_back({e.setter + 1, e.setter, e.name, e.type, e.validated ? GetPoint3Validator() : nullptr});
    return r;
}

// Reading argument k needs more than k entries; MaxSDK::Array raises the host's error otherwise.
const FPValue& arg(FPParams* p, size_t k) {
    // A null parameter list is read as an empty one, so a call without arguments ends in the same
    // index error as a call with too few instead of dereferencing null.
    static FPParams empty;
    return (p ? p : &empty)->params[k];
}

// Returns a copy, with the origin standing in for a null point. The index is still checked by arg,
// so a missing argument is an error while a null one is not.
Point3 pointArg(FPParams* p, size_t k) {
    const FPValue& v = arg(p, k);
    return v.p ? *v.p : Point3(0.0f, 0.0f, 0.0f);
}

// The cast relies on the type belonging to the same kProps row as the field. The four cases cover
// the types that table uses; another type would leave the result untouched.
void loadField(FPValue& result, ParamType2 type, void* field) {
    switch (type) {
    case TYPE_FLOAT: result.LoadFloat(*static_cast<float*>(field)); break;
    case TYPE_INT: result.LoadInt(*static_cast<int*>(field)); break;
    case TYPE_bool: result.Loadbool(*static_cast<bool*>(field)); break;
    case TYPE_POINT3: result.LoadPoint3(*static_cast<Point3*>(field)); break;
    default: break;
    }
}

// The counterpart of loadField, with the same reliance on the row's type. Values are stored as
// they arrive, and a null point is stored as (0, 0, 0).
void storeField(const FPValue& v, ParamType2 type, void* field) {
    switch (type) {
    case TYPE_FLOAT: *static_cast<float*>(field) = v.f; break;
    case TYPE_INT: *static_cast<int*>(field) = v.i; break;
    case TYPE_bool: *static_cast<bool*>(field) = v.b; break;
    case TYPE_POINT3: *static_cast<Point3*>(field) = v.p ? *v.p : Point3(0.0f, 0.0f, 0.0f); break;
    default: break;
    }
}

// Must stay below kProps: the constructor reads that table through propertyTable, and objects of
// one source file are initialised in the order of their definitions.
IMXS_Ivy theIvyInterface;

} // namespace

IMXS_Ivy& ivyInterface() { return theIvyInterface; }

namespace {

// Calls that only read the model, its outputs or the scene. A running build may hand control to
// the application (progress, redraws); from there these stay allowed and every other call is
// refused, because the build still uses what it would change.
bool onlyReads(FunctionID fid) {
    if (fid >= IMXS_Ivy::em_setPrimaryWeight && fid <= IMXS_Ivy::em_getUseMultiCore) {
        // Within the property range the getter is the one that reads. An identifier without a row
        // counts as a change here and is turned down by dispatch later.
        const PropEntry* e = findProp(fid);
        return e && fid == e->setter + 1;
    }
    switch (fid) {
    case IMXS_Ivy::em_getBoundingSphereRadius:
    case IMXS_Ivy::em_computeAdhesion:
    case IMXS_Ivy::em_computeCollision:
    case IMXS_Ivy::em_getIvyData:
    case IMXS_Ivy::em_getLeavesNodes:
    case IMXS_Ivy::em_getRootsCount:
    case IMXS_Ivy::em_getLeavesCount:
    case IMXS_Ivy::em_isInitialized:
    case IMXS_Ivy::em_isWorking:
    case IMXS_Ivy::em_isIvyCreated:
    case IMXS_Ivy::em_getVersion:
    case IMXS_Ivy::em_getBranchesMesh:
    case IMXS_Ivy::em_getLeavesMesh:
    case IMXS_Ivy::em_getBranchesSpline: return true;
    // Functions not listed count as changes, so a new function that only reads is refused during a
    // callout until it is added above.
    default: return false;
    }
}

} // namespace

IMXS_Ivy::IMXS_Ivy()
    : FPInterfaceDesc(ZB_IVY_INTERFACE_ID, _M("ZB_Ivy"), 0, nullptr, FP_CORE, functionTable(), propertyTable()) {}

IMXS_Ivy::~IMXS_Ivy() {
    // The current model is left alone at unload, but its preview must not stay registered with a
    // host that outlives the library.
    if (model) preview::detach(*model);
}

// Turns a missing session into a script error that names the call, such as "ZB_Ivy.grow: there is
// no ivy model yet; call ZB_Ivy.initIvy() first". The reference it returns holds until the next
// initIvy, which deletes the old session.
IvySession& IMXS_Ivy::requireModel(const MCHAR* function) {
    if (!model)
        throw MAXException(MSTR(_M("ZB_Ivy.")) + function + _M(": there is no ivy model yet; call ZB_Ivy.initIvy() first"));
    return *model;
}

void IMXS_Ivy::initIvy() {
    // The new session is complete before the old one is touched. If its construction throws, model
    // still points to the old session and its preview stays registered.
    auto fresh = std::make_unique<IvySession>(); // on failure the current model stays
    IvySession* old = model;
    model = fresh.release();
    if (old) {
        // The host holds a pointer to a registered preview; take it back before the model goes.
        preview::detach(*old);
        delete old;
    }
}

// Puts together the script name of the call, which the lock and the refusal both take, then runs
// the call. The scope object lives until the return, so the refusal check and the whole of
// dispatch happen inside it. An identifier found in neither table keeps the bare prefix as its
// name.
FPStatus IMXS_Ivy::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p) {
    MSTR name = _M("ZB_Ivy.");
    if (const PropEntry* e = fid >= em_setPrimaryWeight ? findProp(fid) : nullptr) name += e->name;
    else if (const FPFunctionDef* d = GetFunctionDef(fid)) name += d->internal_name;
    // Other threads wait here until the running call ends.
    call_lock::CallScope running(name);
    if (!onlyReads(fid)) call_lock::refuseChangeInCallout(name);
    return dispatch(fid, result, p);
}

// Arguments are mostly read before the model is asked for, so a call that lacks both reports the
// missing argument first. Errors leave as exceptions; the returned status only tells whether the
// identifier is known.
FPStatus IMXS_Ivy::dispatch(FunctionID fid, FPValue& result, FPParams* p) {
    if (fid >= em_setPrimaryWeight && fid <= em_getUseMultiCore) {
        const PropEntry* e = findProp(fid);
        if (!e) return FPS_NO_SUCH_FUNCTION;
        bool setter = fid == e->setter;
        // This test has to come before the field function is used, because this row has none. The
        // setting needs no model and keeps its value when initIvy replaces the session.
        if (!e->field) { // leafOldAlgorithm lives on the interface
            if (setter) leafOldAlgorithm = arg(p, 0).b;
            else result.Loadbool(leafOldAlgorithm);
            return FPS_OK;
        }
        if (setter) {
            const FPValue& v = arg(p, 0);
            storeField(v, e->type, e->field(requireModel(e->name)));
        } else {
            loadField(result, e->type, e->field(requireModel(e->name)));
        }
        return FPS_OK;
    }

    switch (fid) {
    case em_initIvy: initIvy(); break;
    case em_setClimbNode: {
        INode* node = arg(p, 0).n;
        IvyModel& m = requireModel(_M("setClimbNode"));
        // A null node is not passed to captureClimb; it gives false like a failed capture. After a
        // success the ivy is seeded again at the position it already holds and the bounding sphere
        // is measured; after a failure both steps are skipped.
        bool ok = node && m.captureClimb(node);
        if (ok) {
            m.seed(m.seedPos);
            m.measureBoundingSphere();
        }
        // Follows the latest call, so a failed setClimbNode also clears the flag that an earlier
        // one had set.
        initialized = ok;
        result.Loadbool(ok);
        break;
    }
    case em_setSeedNode: {
        INode* node = arg(p, 0).n;
        IvySession& m = requireModel(_M("setSeedNode"));
        bool ok = m.setSeedNode(node);
        if (ok) {
            // Only the pointers are dropped here; no scene node is deleted by these lines. While
            // they are null, getBranchesMesh and getLeavesMesh answer undefined.
            m.branchNode = nullptr;
            m.leafNode = nullptr;
        }
        result.Loadbool(ok);
        break;
    }
    case em_setLeafCustomNode: {
        INode* node = arg(p, 0).n;
        IvyModel& m = requireModel(_M("setLeafCustomNode"));
        // A null node leaves the stored one in place and the call returns false. Whether the
        // custom node is used is a separate flag, set by setUseLeafCustomNode.
        if (node) m.leafCustomNode = node;
        result.Loadbool(node != nullptr);
        break;
    }
    case em_setUseLeafCustomNode: {
        bool v = arg(p, 0).b;
        requireModel(_M("setUseLeafCustomNode")).useLeafCustomNode = v;
        break;
    }
    case em_getBoundingSphereRadius: result.LoadFloat(requireModel(_M("getBoundingSphereRadius")).boundingSphereRadius); break;
    case em_setSeedPos: {
        Point3 v = pointArg(p, 0);
        requireModel(_M("setSeedPos")).seed(v);
        break;
    }
    case em_computeAdhesion: {
        // Reading the highest index first makes a short argument list fail before the other
        // arguments are looked at. No model is asked for, so this query also works before initIvy.
        arg(p, 2);
        Point3 pos = pointArg(p, 2);
        result.LoadPoint3(computeAdhesion(arg(p, 0).n, arg(p, 1).f, pos));
        break;
    }
    case em_computeCollision: {
        arg(p, 3);
        const FPValue& oldPos = arg(p, 0);
        const FPValue& newPos = arg(p, 1);
        BOOL* climbing = arg(p, 3).iptr;
        BOOL scratch = FALSE;
        // The old position is copied, so the script's point cannot be altered through it. The new
        // position and the climbing flag are handed on as the caller's own objects, which lets
        // changes made to them reach the script; locals stand in for those that are null.
        Point3 oldCopy = oldPos.p ? *oldPos.p : Point3(0.0f, 0.0f, 0.0f);
        Point3 newScratch(0.0f, 0.0f, 0.0f);
        BOOL r = computeCollision(oldCopy, newPos.p ? *newPos.p : newScratch, arg(p, 2).n, climbing ? *climbing : scratch);
        result.Loadbool(r != FALSE);
        break;
    }
    case em_getIvyData: result.LoadValue(data_export::getIvyData(requireModel(_M("getIvyData")))); break;
    case em_getLeavesNodes: result.LoadValue(data_export::getLeavesNodes(requireModel(_M("getLeavesNodes")))); break;
    // If the build hands control to the application, calls made from there come back through
    // _dispatch_fn, where only those accepted by onlyReads get past the refusal.
    case em_grow: requireModel(_M("grow")).grow(); break;
    case em_drawBranches: {
        int matID = arg(p, 0).i;
        IvySession& s = requireModel(_M("drawBranches"));
        // The one session fills both of the first two parameters: it serves as the ivy for calls
        // such as getIvyData and as the output state for calls such as getLeavesNodes.
        output::drawBranches(s, s, matID);
        break;
    }
    case em_drawLeaves: {
        arg(p, 1);
        int from = arg(p, 0).i, to = arg(p, 1).i;
        IvySession& s = requireModel(_M("drawLeaves"));
        // The flag is read from the interface at each call, so changing leafOldAlgorithm affects
        // the next drawLeaves and not leaves already drawn.
        if (leafOldAlgorithm) output::drawLeafQuads(s, s, from, to);
        else output::drawLeafObjects(s, s, from, to);
        break;
    }
    case em_drawSplines: {
        IvySession& s = requireModel(_M("drawSplines"));
        output::drawSplines(s, s);
        break;
    }
    case em_deleteSplines: output::deleteSplines(requireModel(_M("deleteSplines"))); break;
    case em_deleteBranches: output::deleteBranches(requireModel(_M("deleteBranches"))); break;
    case em_deleteLeaves: {
        IvySession& s = requireModel(_M("deleteLeaves"));
        output::deleteLeaves(s, s);
        break;
    }
    case em_resetIvy: requireModel(_M("resetIvy")).resetIvy(); break;
    case em_registerDisplayRedraw: preview::registerDisplayRedraw(requireModel(_M("registerDisplayRedraw"))); break;
    case em_unregisterDisplayRedraw: preview::unregisterDisplayRedraw(requireModel(_M("unregisterDisplayRedraw"))); break;
    case em_setDisplayMode: {
        // Both arguments are known to exist before either flag is written, so a call with one
        // argument changes nothing. No redraw is requested; Display reads the flags the next time
        // it runs.
        arg(p, 1);
        bool lines = arg(p, 0).b, points = arg(p, 1).b;
        IvySession& m = requireModel(_M("setDisplayMode"));
        m.displayLines = lines;
        m.displayPoints = points;
        break;
    }
    case em_setLeavesInstanceMode: {
        bool v = arg(p, 0).b;
        requireModel(_M("setLeavesInstanceMode")).leavesInstanceMode = v;
        break;
    }
    case em_setDrawEveryNth: {
        int v = arg(p, 0).i;
        // Stored as given, because Display treats values below 1 as 1: both 0 and -5 draw each
        // node.
        requireModel(_M("setDrawEveryNth")).drawEveryNth = v;
        break;
    }
    case em_getRootsCount: result.LoadInt(roots::count(requireModel(_M("getRootsCount")).roots)); break;
    case em_getLeavesCount: result.LoadInt(requireModel(_M("getLeavesCount")).leavesCount); break;
    // Answered from the interface without a model, so a script can ask before initIvy; isWorking
    // and isIvyCreated raise the error in that state.
    case em_isInitialized: result.Loadbool(initialized); break;
    case em_isWorking: result.Loadbool(requireModel(_M("isWorking")).working); break;
    case em_isIvyCreated: result.Loadbool(requireModel(_M("isIvyCreated")).ivyCreated); break;
    case em_getVersion: result.LoadFloat(version); break;
    case em_getBranchesMesh: result.LoadValue(data_export::getBranchesMesh(requireModel(_M("getBranchesMesh")))); break;
    case em_getLeavesMesh: result.LoadValue(data_export::getLeavesMesh(requireModel(_M("getLeavesMesh")))); break;
    case em_getBranchesSpline:
        result.LoadValue(data_export::getBranchesSpline(requireModel(_M("getBranchesSpline"))));
        break;
    // Releases the two mesh builders and leaves the session's node pointers as they are, so the
    // mesh getters answer as before.
    case em_cleanUP: data_export::cleanUP(requireModel(_M("cleanUP"))); break;
    case em_setFastGrow: {
        bool v = arg(p, 0).b;
        requireModel(_M("setFastGrow")).fastGrow = v;
        break;
    }
    case em_leafAxisAenabled:
    case em_leafAxisBenabled:
    case em_leafAxisCenabled:
    case em_leafAxisDenabled: {
        bool v = arg(p, 0).b;
        // The difference of identifiers is the array index, A to D giving 0 to 3, so the four
        // identifiers must stay consecutive and in this order. The name comes from the function
        // table, which has a row for each of them, so an error names the axis that was called.
        requireModel(GetFunctionDef(fid)->internal_name.c_str()).leafAxisEnabled[fid - em_leafAxisAenabled] = v;
        break;
    }
    case em_leafAxisAVectors:
    case em_leafAxisBVectors:
    case em_leafAxisCVectors:
    case em_leafAxisDVectors: {
        Point3 v = pointArg(p, 0);
        // Indexed like the flags but from its own first identifier, with the same need for four
        // consecutive values. Setting a vector does not enable its axis.
        requireModel(GetFunctionDef(fid)->internal_name.c_str()).leafAxisVector[fid - em_leafAxisAVectors] = v;
        break;
    }
    // Reached by identifiers outside the property range that have no case above; the result is
    // left as the caller passed it.
    default: return FPS_NO_SUCH_FUNCTION;
    }
    return FPS_OK;
}
