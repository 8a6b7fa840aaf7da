#include <vector>
#include "host/interface.h"
#include "output/leaf_placement.h"
#include "host/mesh_delta.h"
#include "model/ivy_model.h"
#include "host/object.h"
#include "output/outputs.h"
#include "output/output_state.h"
#include "output/output_node.h"
#include "host/primitives.h"
#include "host/win_ui.h"

namespace {

DWORD progressFn(LPVOID) { return 0; }

const Point3 kPlaneOffset(0.0f, -0.5f, 0.0f);

// Where every leaf of one build comes from.
struct LeafSource {
    INode* node = nullptr;       // the custom leaf node or the default plane's node
    bool custom = false;
    Matrix3 T0{TRUE};            // the source's object transform at time 0
    Object* shared = nullptr;    // the object instance-mode leaves (and default-plane copies) reference
    Mtl* material = nullptr;     // the custom node's, applied to instances only
    Point3 offset{0.0f, 0.0f, 0.0f};
};

// A one-by-one plane of one segment, or null if the host makes none.
INode* makeDefaultPlane() {
    Interface* ip = GetCOREInterface();
    Object* obj = ip->CreateInstance(GEOMOBJECT_CLASS_ID, PLANE_CLASS_ID);
    if (!obj) return nullptr;
    SetUsePhysicalScaleUVs(obj, false);
    INode* node = ip->CreateObjectNode(obj);
    if (!node) {
        obj->DeleteThis();
        return nullptr;
    }
    if (IParamBlock2* pb = obj->GetParamBlock(0)) {
        // From the block's defaults, so that only the values below decide the leaf's shape.
        pb->ResetAll(0);
        pb->SetValue(0, 0, 1.0f);
        pb->SetValue(1, 0, 1.0f);
        pb->SetValue(2, 0, 1);
        pb->SetValue(3, 0, 1);
        pb->SetValue(6, 0, 1);
    }
    return node;
}

// False when there is nothing to make leaves from.
bool setUpSource(IvyModel& m, LeafSource& s) {
    if (m.useLeafCustomNode) {
        if (!m.leafCustomNode) return false;
        s.node = m.leafCustomNode;
        s.custom = true;
        s.T0 = s.node->GetObjectTM(0);
        s.material = s.node->GetMtl();
        if (m.leavesInstanceMode) s.shared = s.node->GetObjectRef();
        s.offset = s.node->GetObjOffsetPos();
        return true;
    }
    s.node = makeDefaultPlane();
    if (!s.node) return false;
    s.node->SetObjOffsetPos(kPlaneOffset);
    s.T0 = s.node->GetObjectTM(0);
    s.shared = s.node->GetObjectRef();
    s.offset = kPlaneOffset;
    return true;
}

INode* makeLeafNode(const IvyModel& m, const LeafSource& s) {
    Interface* ip = GetCOREInterface();
    INode* leaf = nullptr;
    if (!m.leavesInstanceMode && s.custom) {
        INodeTab sources, clones;
        INodeTab list;
        list.Append(s.node);
        if (!ip->CloneNodes(list, Point3(0.0f, 0.0f, 0.0f), false, NODE_COPY, &sources, &clones)) return nullptr;
        if (clones.Count() == 0) return nullptr;
        leaf = clones[0];
    } else {
        leaf = ip->CreateObjectNode(s.shared);
    }
    if (leaf) leaf->SetObjOffsetPos(s.offset);
    return leaf;
}

void nameLeaf(INode* node) { output::nameUnique(node, _M("ivyLeaves")); }

// The leaf's geometry as a triangle mesh (empty if it has none); temporary conversions are released.
void leafMesh(INode* leaf, Mesh& out) {
    Object* obj = leaf->EvalWorldState(0, TRUE).obj;
    if (!obj || obj->SuperClassID() != GEOMOBJECT_CLASS_ID) return;
    Object* tri = nullptr;
    Object* poly = nullptr;
    if (obj->CanConvertToType(polyObjectClassID)) {
        poly = obj->ConvertToType(0, polyObjectClassID);
        if (poly && poly->CanConvertToType(triObjectClassID)) tri = poly->ConvertToType(0, triObjectClassID);
    } else if (obj->CanConvertToType(triObjectClassID)) {
        tri = obj->ConvertToType(0, triObjectClassID);
    }
    if (tri) out = static_cast<TriObject*>(tri)->GetMesh();
    if (tri && tri != obj && tri != poly) tri->DeleteThis();
    if (poly && poly != obj) poly->DeleteThis();
}

void copyLeaf(INode* leaf, const Matrix3& M, long long K, int matIDfrom, TriObject& accumulator) {
    Mesh mesh;
    leafMesh(leaf, mesh);
    const Matrix3 G = leaf->GetObjTMAfterWSM(0) * Inverse(M);
    for (Point3& v : mesh.verts) v = v * G;
    if (K > 1)
        for (int f = 0; f < mesh.getNumFaces(); ++f) {
            const long long id = static_cast<long long>(matIDfrom) - 1 + leaves::drawIndex(K);
            mesh.setFaceMtlIndex(f, static_cast<MtlID>(static_cast<unsigned long long>(id) & 0xffffu));
        }
    mesh.InvalidateGeomCache();
    MeshDelta md(accumulator.GetMesh());
    md.AttachMesh(accumulator.GetMesh(), mesh, M, 0);
    md.Apply(accumulator.GetMesh());
    leaf->Delete(0, FALSE);
}

void makeLeafMeshNode(IvyModel& m, output::OutputState& o, TriObject* accumulator) {
    Interface* ip = GetCOREInterface();
    accumulator->GetMesh().InvalidateGeomCache();
    // An earlier leaf mesh node stays in the scene; the model only forgets it.
    INode* node = ip->CreateObjectNode(accumulator);
    o.leafNode = node;
    if (!node) {
        accumulator->DeleteThis();
        return;
    }
    nameLeaf(node);
    output::placeBySeed(node, m.seedNode, false); // the copied leaves keep their own scale
}

} // namespace

namespace output {

void drawLeafObjects(IvyModel& m, OutputState& o, int matIDfrom, int matIDto) {
    Interface* ip = GetCOREInterface();
    const HCURSOR savedCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    ip->DisableSceneRedraw();

    const leaves::SeedFrame frame = leaves::seedFrame(m);
    ip->ProgressStart(_M("Creating Leaves..."), TRUE, progressFn, nullptr);

    LeafSource source;
    const bool haveSource = setUpSource(m, source);
    TriObject* accumulator = m.leavesInstanceMode ? nullptr : CreateNewTriObject();

    m.working = true;
    o.leafInstanceNodes.clear();
    SuspendAll suspend(TRUE, TRUE, TRUE, TRUE, TRUE, TRUE);
    m.leavesCount = 0;

    const long long K = static_cast<long long>(matIDto) - matIDfrom + 1;
    auto onLeaf = [&](const IvyRoot&, const GrowthNode& node, float w) {
        const Point3 p = leaves::leafPosition(m, frame, node);
        INode* leaf = makeLeafNode(m, source);
        if (!leaf) return;
        const Matrix3 M = leaves::leafTransform(m, frame, source.T0, node, w, p);
        ++m.leavesCount;
        leaf->SetNodeTM(0, M);
        if (m.leavesInstanceMode) {
            nameLeaf(leaf);
            if (source.custom && source.material) leaf->SetMtl(source.material);
            o.leafInstanceNodes.push_back(leaf);
        } else {
            copyLeaf(leaf, M, K, matIDfrom, *accumulator);
        }
    };
    auto finish = [&] {
        ip->ProgressEnd();
        ip->EnableSceneRedraw();
        // Instance leaves keep referencing the plane object; only its own node goes.
        if (haveSource && !source.custom) source.node->Delete(0, TRUE);
        m.working = false;
        SetCursor(savedCursor);
        suspend.Resume();
    };
    try {
        // Without a source there is nothing to place: the build still runs its steps and, in
        // copy mode, leaves an empty leaf mesh node, as when no node passes the test.
        if (haveSource) leaves::walk(m, leaves::GravityAxis::Z, onLeaf);
        if (accumulator) makeLeafMeshNode(m, o, accumulator);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void deleteLeaves(IvyModel& m, OutputState& o) {
    if (INode* node = o.leafNode) {
        o.leafNode = nullptr;
        node->Delete(0, FALSE);
    }
    // By index: deleting a node clears its entry in this list.
    for (size_t i = 0; i < o.leafInstanceNodes.size(); ++i)
        if (INode* node = o.leafInstanceNodes[i]) node->Delete(0, FALSE);
    o.leafInstanceNodes.clear();
    o.leafNode = nullptr;
    m.leavesCount = 0;
}

} // namespace output
