#pragma once
// One ivy as it grows: parameters, the captured climb surface, the seed and the grown roots.
// What the outputs and the viewport keep for it lives with the script interface.
#include <functional>
#include <memory>
#include <vector>
#include "host/inode.h"
#include "host/matrix3.h"
#include "host/mesh.h"
#include "model/growth_node.h"

class ClimbSurface;

class IvyModel {
public:
    IvyModel();
    ~IvyModel();
    IvyModel(const IvyModel&) = delete;
    IvyModel& operator=(const IvyModel&) = delete;

    bool leafAxisEnabled[4] = {false, false, false, false};
    Point3 leafAxisVector[4] = {Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f),
                                Point3(-1.0f, 0.0f, 0.0f)};
    std::shared_ptr<Mesh> climbMesh; // absent until a capture succeeds; the surface shares it
    Matrix3 climbTM;        // all zero until a capture
    Matrix3 climbInverseTM; // all zero until a capture
    IvyRoots roots;
    bool leavesInstanceMode = false;
    int ivyIterations = 1;
    bool fastGrow = false;
    bool growing = false;
    bool working = false;
    bool ivyCreated = false;
    bool avoidSamePoint = false;
    INode* seedNode = nullptr;
    Point3 seedPos{0.0f, 0.0f, 0.0f};
    INode* leafCustomNode = nullptr;
    bool useLeafCustomNode = false;
    float boundingSphereRadius = 0.0f;
    Point3 boundingSphereCenter{0.0f, 0.0f, 0.0f};
    float primaryWeight = 0.85f;
    float randomWeight = 0.5f;
    float gravityWeight = 1.0f;
    float adhesionWeight = 0.1751f;
    Point3 upVector{0.0f, 0.0f, 0.25f};
    float ivySize = 0.005f;
    const float sizeFactor = 0.0127f;
    int iterationsBeforeBranching = 10;
    float branchingProbability = 0.8f;
    int parents = 4;
    Point3 randVectorFactor{0.5f, 0.5f, 0.5f};
    float distanceReduction = 5.0f;
    float maxFloatLength = 1.0f;
    float maxFloatLengthVariation = 35.0f;
    float maxAdhesionDistance = 5.0f;
    int randomSeed = 5431;
    float branchSize = 0.15f;
    int leavesCount = 0;
    float leafProbability = 0.7f;
    int leafMultiplier = 10;
    float leafSize = 1.5f;
    bool leafScaleByAge = true;
    float leafScaleByAgeMult = 1.0f;
    float leafScaleRandomFrom = 0.9f;
    float leafScaleRandomTo = 1.1f;
    bool leafAlignToSurface = true;
    bool leafAlignToGrowDir = true;
    float leafRotationXFrom = 0.0f;
    float leafRotationXTo = 0.0f;
    float leafRotationYFrom = 0.0f;
    float leafRotationYTo = 0.0f;
    float leafRotationZFrom = 50.0f;
    float leafRotationZTo = 80.0f;
    bool leafRotationPhi = false;
    bool leafRotationTheta = false;
    bool useMultiCore = true;
    // Called after grow adds a root, on the calling thread; the host's redraw request lives in the
    // layer that installs it.
    std::function<void()> onBranch;

    // Climb surface capture: converts the node's object to a triangle mesh and keeps it with the
    // node's transforms; a failure changes nothing.
    bool captureClimb(INode* climbObj);
    void measureBoundingSphere();

    // Seeding and reset.
    bool setSeedNode(INode* seedObj);
    void seed(const Point3& p);
    void resetIvy();

    // One growth iteration.
    void grow();

    // World-space triangles of the captured surface, cached at capture (null before).
    std::shared_ptr<const ClimbSurface> surface;
};

// The branching pass of grow, on the calling thread: the first node of the whole pass whose draw
// beats the threshold, weighted towards the middle of its root, becomes the branch candidate.
// True if there was one, whether or not it branched.
bool branchingPass(IvyModel& m);
