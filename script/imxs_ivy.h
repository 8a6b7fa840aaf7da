/*
 * Script calls reach the ivy by number: the host hands _dispatch_fn a function id and packed
 * arguments, and the work is done on the one session that model points to. The ids tie the
 * published table to the dispatcher, so both must agree on every number. The session starts out
 * null, so initIvy has to run before calls that need an ivy. The flags and the session live in a
 * single shared interface object, so callers see each other's changes.
 */
#pragma once
// The ZB_Ivy script interface: the table it registers with the host and its dispatcher.
#include "host/fp.h"
#include "script/ivy_session.h"

// Code that looks the interface up by id must use this same pair of numbers, so changing either
// half breaks that lookup.
#define ZB_IVY_INTERFACE_ID Interface_ID(0x6f9b707a, 0x4ef67d68)

// Refuses points with an infinite or NaN component.
class Point3Validator : public FPValidator {
public:
    // A NaN compares false with everything, so an ordinary range test written as a rejection would
    // let it through; hence a separate check for finite components.
    bool Validate(FPInterface* fpi, FunctionID fid, int paramNum, FPValue& val, MSTR& msg) override;
};
Point3Validator* GetPoint3Validator();

class IMXS_Ivy : public FPInterfaceDesc {
public:
    enum FunctionIDs {
        em_initIvy = 0,
        em_setClimbNode = 1,
        em_setSeedNode = 2,
        em_setLeafCustomNode = 3,
        em_setUseLeafCustomNode = 4,
        em_getBoundingSphereRadius = 5,
        em_computeAdhesion = 6,
        em_computeCollision = 7,
        em_getIvyData = 8,
        em_getLeavesNodes = 9,
        em_grow = 10,
        em_drawBranches = 11,
        em_drawLeaves = 12,
        em_drawSplines = 13,
        em_deleteSplines = 14,
        em_deleteBranches = 15,
        em_deleteLeaves = 16,
        em_resetIvy = 17,
        em_registerDisplayRedraw = 18,
        em_unregisterDisplayRedraw = 19,
        em_setSeedPos = 20,
        em_setDisplayMode = 21,
        em_setLeavesInstanceMode = 22,
        em_setDrawEveryNth = 23,
        em_getRootsCount = 24,
        em_getLeavesCount = 25,
        // The ids jump from 25 to 27, so they cannot serve as a gapless array index.
        em_isInitialized = 27,
        em_isWorking = 28,
        em_isIvyCreated = 29,
        em_getVersion = 30,
        em_getBranchesMesh = 31,
        em_getLeavesMesh = 32,
        em_getBranchesSpline = 33,
        em_cleanUP = 34,
        em_setFastGrow = 35,
        em_leafAxisAenabled = 36,
        em_leafAxisBenabled = 37,
        em_leafAxisCenabled = 38,
        em_leafAxisDenabled = 39,
        em_leafAxisAVectors = 40,
        em_leafAxisBVectors = 41,
        em_leafAxisCVectors = 42,
        em_leafAxisDVectors = 43,
        // property setters (even) and getters (odd)
        em_setPrimaryWeight = 44, em_getPrimaryWeight,
        // From here the numbers follow from position: each setter is the previous getter plus one,
        // so em_setUpVector is 52 and em_getUpVector 53. Inserting a single entry would shift
        // every later id and swap the even and odd roles.
        em_setRandomWeight, em_getRandomWeight,
        em_setGravityWeight, em_getGravityWeight,
        em_setAdhesionWeight, em_getAdhesionWeight,
        em_setUpVector, em_getUpVector,
        em_setIvySize, em_getIvySize,
        em_setIterationsBeforeBranching, em_getIterationsBeforeBranching,
        em_setBranchingProbability, em_getBranchingProbability,
        em_setLeafMultiplier, em_getLeafMultiplier,
        em_setLeafProbability, em_getLeafProbability,
        em_setLeafOldAlgorithm, em_getLeafOldAlgorithm,
        em_setLeafScaleByAge, em_getLeafScaleByAge,
        em_setLeafScaleRandomFrom, em_getLeafScaleRandomFrom,
        em_setLeafScaleRandomTo, em_getLeafScaleRandomTo,
        em_setLeafScaleByAgeMult, em_getLeafScaleByAgeMult,
        em_setLeafAlignToSurface, em_getLeafAlignToSurface,
        em_setLeafAlignToGrowDir, em_getLeafAlignToGrowDir,
        em_setLeafRotationXFrom, em_getLeafRotationXFrom,
        em_setLeafRotationXTo, em_getLeafRotationXTo,
        em_setLeafRotationYFrom, em_getLeafRotationYFrom,
        em_setLeafRotationYTo, em_getLeafRotationYTo,
        em_setLeafRotationZFrom, em_getLeafRotationZFrom,
        em_setLeafRotationZTo, em_getLeafRotationZTo,
        em_setLeafRotationPhi, em_getLeafRotationPhi,
        em_setLeafRotationTheta, em_getLeafRotationTheta,
        em_setParents, em_getParents,
        em_setRandVectorFactor, em_getRandVectorFactor,
        em_setDistanceReduction, em_getDistanceReduction,
        em_setMaxFloatLength, em_getMaxFloatLength,
        em_setMaxFloatLengthVariation, em_getMaxFloatLengthVariation,
        em_setMaxAdhesionDistance, em_getMaxAdhesionDistance,
        em_setRandomSeed, em_getRandomSeed,
        em_setIvyIterations, em_getIvyIterations,
        em_setBranchSize, em_getBranchSize,
        em_setLeafSize, em_getLeafSize,
        em_setAvoidSamePoint, em_getAvoidSamePoint,
        em_setGrowing, em_getGrowing,
        // A check on the list above: 37 pairs come before this one, and 44 + 2 * 37 = 118.
        em_setUseMultiCore, em_getUseMultiCore, // 118, 119
    };

    IMXS_Ivy();
    ~IMXS_Ivy() override;

    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;

    float version = 0.76f;
    // The session registers its own address for scene notifications when built and removes it when
    // destroyed, so a replaced session must be properly destroyed, or the host would keep calling
    // back with a dead pointer.
    IvySession* model = nullptr; // the current ivy; null before the first initIvy
    // Held here and not through model, so replacing the session does not by itself change it.
    bool leafOldAlgorithm = false;
    bool initialized = false;

private:
    // The result is a reference, so callers get no null to test for.
    IvySession& requireModel(const MCHAR* function);
    // Unlike the host's entry point, this takes no time value, so a case that needs the current
    // time must get it elsewhere.
    FPStatus dispatch(FunctionID fid, FPValue& result, FPParams* p);
    void initIvy();
};

// The library's one interface object.
IMXS_Ivy& ivyInterface();
