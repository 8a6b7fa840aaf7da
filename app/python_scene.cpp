// The scene as scripts build and read it, named as in the host's scripting language: constructors
// with keyword parameters, nodes and materials, time, and inspection with indices from 1.
#include <pybind11/stl.h>
#include <cmath>
#include <optional>
#include "decomp.h"
#include "object.h"
#include "poly_object.h"
#include "primitives.h"
#include "python_module.h"
#include "scene_objects.h"
#include "spline_shape.h"

namespace pyhost {
namespace {

// Materials belong to the scene; a reset scene takes them along, so a wrapper remembers the scene
// it was made in.
int g_sceneGeneration = 0;
// Holds a plain pointer it does not own. Code that reads or changes the material goes through
// get(), which compares generations before handing the pointer out.
struct PyMaterial {
    Mtl* mtl = nullptr;
    int generation = 0;
    Mtl* get() const {
        // A material made in generation 0 is refused once resetMaxFile has raised the counter to
        // 1, so the old pointer is never followed.
        if (generation != g_sceneGeneration) hostError("Attempt to access a material of a reset scene");
        return mtl;
    }
};

// Times in ticks set by push_time; the last entry is the one contextTime() returns.
std::vector<TimeValue> g_timeStack;

// Builds a first candidate such as "Box001" and passes it through MakeNameUnique, so a second box
// does not end up sharing the first one's name.
std::string scriptName(const std::string& base) {
    std::string name = base + "001";
    GetCOREInterface()->MakeNameUnique(name);
    return name;
}

// Returns the node it was given so that constructors can name it and take its handle in one
// expression.
INode* named(INode* n, const std::string& base) {
    n->SetName(scriptName(base));
    return n;
}

// The mesh a node shows at the context time; the caller keeps `owned` alive while reading.
struct NodeMesh {
    // Points into the object that was read, either the node's own or the converted one in `owned`,
    // so it must not be used after this struct is gone.
    const Mesh* mesh = nullptr;
    // Set only when the conversion made a new object, which the destructor then deletes. A copy of
    // this struct would delete it twice, so meshOf fills one by reference instead of returning it.
    Object* owned = nullptr;
    Matrix3 tm{TRUE};
    ~NodeMesh() {
        if (owned) owned->DeleteThis();
    }
};

// Evaluates the node at the context time, converts the result to a triangle mesh and fills `out`.
// Each inspection call does this anew, so it sees the current scene and keeps nothing between
// calls.
void meshOf(const PyNode& pn, NodeMesh& out) {
    INode* n = pn.get();
    TimeValue t = contextTime();
    ObjectState os = n->EvalWorldState(t, TRUE);
    // An object outside the geometry super class is refused even if it could convert to a mesh.
    if (!os.obj || os.obj->SuperClassID() != GEOMOBJECT_CLASS_ID || !os.obj->CanConvertToType(triObjectClassID))
        hostError("No mesh in " + n->GetName());
    Object* tri = os.obj->ConvertToType(t, triObjectClassID);
    if (!tri) hostError("No mesh in " + n->GetName());
    // The conversion may hand back the very object it was called on. That one belongs to the
    // scene, so only a different object is taken over for deletion.
    if (tri != os.obj) out.owned = tri;
    out.mesh = &static_cast<TriObject*>(tri)->GetMesh();
    // The object's transform, not the node transform that `pos` and `rotation` work on; getVert
    // multiplies by it.
    out.tm = n->GetObjectTM(t);
}

// Turns a script index into an array index: with a count of 8, 1 becomes 0 and 8 becomes 7, while
// 0 and 9 raise. With a count of 0 every index raises.
int checkIndex(int i, int count, const char* what) {
    if (i < 1 || i > count) hostError(std::string(what) + " index out of range: " + std::to_string(i));
    return i - 1;
}

// Looks at the object the node refers to, not at its evaluated result, and returns a reference
// into it. The reference is good only while the node keeps that object.
BezierShape& shapeOf(const PyNode& pn) {
    INode* n = pn.get();
    Object* obj = n->GetObjectRef();
    if (!obj || obj->ClassID() != SPLINESHAPE_CLASS_ID) hostError("Not a spline shape: " + n->GetName());
    return static_cast<SplineShape*>(obj)->shape;
}

Spline3D* splineOf(const PyNode& pn, int s) {
    BezierShape& shape = shapeOf(pn);
    return shape.GetSpline(checkIndex(s, shape.splineCount, "Spline"));
}

// The support test comes first so that Map() is asked only for a channel the mesh has; otherwise
// the script gets a message with the channel number.
const MeshMap& mapOf(const Mesh& m, int ch) {
    if (!m.mapSupport(ch)) hostError("Map channel not supported: " + std::to_string(ch));
    return m.Map(ch);
}

// Stored corners (0, 1, 2) come out as (1, 2, 3). A float holds whole numbers exactly up to
// 16,777,216.
Point3 indices1(const DWORD* t) {
    return Point3(static_cast<float>(t[0] + 1), static_cast<float>(t[1] + 1), static_cast<float>(t[2] + 1));
}

// Reads at the same context time that setNodeTM writes at, so a property setter that reads, edits
// and writes back stays within one moment of the animation.
Matrix3 nodeTM(const PyNode& n) { return n.get()->GetNodeTM(contextTime()); }
void setNodeTM(const PyNode& n, const Matrix3& tm) { n.get()->SetNodeTM(contextTime(), tm); }

// A Quat passes through unchanged. Euler angles are converted from degrees to radians and applied
// about X, then Y, then Z; another order would give a different rotation for the same three
// angles.
Quat toQuat(py::handle v) {
    if (py::isinstance<Quat>(v)) return v.cast<Quat>();
    if (py::isinstance<PyEuler>(v)) {
        PyEuler e = v.cast<PyEuler>();
        const float d = 3.14159265f / 180.0f;
        Matrix3 m(TRUE);
        m.RotateX(e.x * d);
        m.RotateY(e.y * d);
        m.RotateZ(e.z * d);
        return Quat(m);
    }
    hostError("Unable to convert to a rotation: expected a Quat or EulerAngles");
}

} // namespace

// The innermost pushed time wins, so push_time calls nest; with nothing pushed, the slider
// decides.
TimeValue contextTime() { return g_timeStack.empty() ? GetCOREInterface()->GetTime() : g_timeStack.back(); }

void bindScene(py::module_& m) {
    py::class_<PyMaterial>(m, "StandardMaterial")
        .def(py::init([](const std::string& name, std::optional<PyColor> diffuse) {
                 // Scripts give colours from 0 to 255 and the host's Color takes 0 to 1, so the
                 // default grey of 128 is stored as about 0.502.
                 PyColor d = diffuse.value_or(PyColor{128, 128, 128});
                 return PyMaterial{NewStdMat(name, Color(d.r / 255.0f, d.g / 255.0f, d.b / 255.0f)), g_sceneGeneration};
             }),
             py::arg("name") = "Material", py::arg("diffuse") = py::none())
        .def_property("name", inTurn([](const PyMaterial& x) { return x.get()->name; }), inTurn([](PyMaterial& x, const std::string& n) { x.get()->name = n; }))
        .def_property("diffuse", inTurn([](const PyMaterial& x) {
                Color c = x.get()->diffuse;
                return PyColor{c.r * 255.0f, c.g * 255.0f, c.b * 255.0f};
            }), inTurn([](PyMaterial& x, const PyColor& c) { x.get()->diffuse = Color(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f); }))
        .def("__eq__", [](const PyMaterial& a, py::object b) { return py::isinstance<PyMaterial>(b) && a.mtl == b.cast<PyMaterial>().mtl; });

    // Properties that touch the node look it up by handle on each access and raise if it was
    // deleted. Equality, hash and `handle` use the number alone, so they still work for a deleted
    // node.
    py::class_<PyNode>(m, "Node")
        .def_property("name", inTurn([](const PyNode& n) { return n.get()->GetName(); }), inTurn([](const PyNode& n, const std::string& s) { n.get()->SetName(s); }))
        .def_property("pos", inTurn([](const PyNode& n) { return nodeTM(n).GetTrans(); }),
                      inTurn([](const PyNode& n, const Point3& p) { Matrix3 tm = nodeTM(n); tm.SetTrans(p); setNodeTM(n, tm); }))
        .def_property("rotation", inTurn([](const PyNode& n) { AffineParts ap; decomp_affine(nodeTM(n), &ap); return ap.q; }),
                      inTurn([](const PyNode& n, py::object r) {
                          AffineParts ap;
                          // Splitting the transform lets the rotation be replaced while position
                          // and scale are carried over. toQuat raises before anything is written,
                          // so a bad value leaves the node as it was.
                          decomp_affine(nodeTM(n), &ap);
                          ap.q = toQuat(r);
                          setNodeTM(n, ComposeAffineParts(ap));
                      }))
        .def_property("scale", inTurn([](const PyNode& n) { AffineParts ap; decomp_affine(nodeTM(n), &ap); return ap.k * ap.f; }),
                      inTurn([](const PyNode& n, const Point3& s) {
                          AffineParts ap;
                          decomp_affine(nodeTM(n), &ap);
                          ap.k = s;
                          // The old stretch axes and mirror sign are replaced along with the
                          // scale. If they stayed, the new factors would be applied along the old
                          // axes, or flipped by a sign that `s` already carries.
                          ap.u = Quat();
                          ap.f = 1.0f;
                          setNodeTM(n, ComposeAffineParts(ap));
                      }))
        .def_property("transform", inTurn([](const PyNode& n) { return nodeTM(n); }), inTurn([](const PyNode& n, const Matrix3& tm) { setNodeTM(n, tm); }))
        .def_property("objectOffsetPos", inTurn([](const PyNode& n) { return n.get()->GetObjOffsetPos(); }),
                      inTurn([](const PyNode& n, const Point3& p) { n.get()->SetObjOffsetPos(p); }))
        .def_property("objectOffsetRot", inTurn([](const PyNode& n) { return n.get()->GetObjOffsetRot(); }),
                      inTurn([](const PyNode& n, py::object r) { n.get()->SetObjOffsetRot(toQuat(r)); }))
        .def_property("objectOffsetScale", inTurn([](const PyNode& n) { return n.get()->GetObjOffsetScale().s; }),
                      inTurn([](const PyNode& n, const Point3& s) { n.get()->SetObjOffsetScale(ScaleValue(s)); }))
        .def_property("material",
                      inTurn([](const PyNode& n) -> py::object {
                          Mtl* mt = n.get()->GetMtl();
                          // A material read from a node belongs to the present scene, so it gets
                          // the current generation whenever it was created.
                          return mt ? py::cast(PyMaterial{mt, g_sceneGeneration}) : py::none();
                      }),
                      inTurn([](const PyNode& n, py::object mt) { n.get()->SetMtl(mt.is_none() ? nullptr : mt.cast<PyMaterial>().get()); }))
        .def_property("isHidden", inTurn([](const PyNode& n) { return n.get()->IsHidden(); }), inTurn([](const PyNode& n, bool h) { n.get()->Hide(h); }))
        .def_property_readonly("handle", [](const PyNode& n) { return n.handle; })
        .def_property_readonly("classname", inTurn([](const PyNode& n) {
            Object* o = n.get()->GetObjectRef();
            return o ? o->ClassName() : std::string("undefined");
        }))
        .def("__eq__", [](const PyNode& a, py::object b) { return py::isinstance<PyNode>(b) && a.handle == b.cast<PyNode>().handle; })
        .def("__hash__", [](const PyNode& n) { return static_cast<size_t>(n.handle); })
        .def("__repr__", [](const PyNode& n) {
            // Looks the handle up directly instead of through get(), so printing a deleted node
            // gives a text and does not raise.
            INode* x = GetCOREInterface()->GetINodeByHandle(n.handle);
            return x ? "$" + x->GetName() : std::string("<Deleted scene node>");
        });

    // ---- Scene constructors, with the scripting language's defaults.
    auto pt = [](std::optional<Point3> p) { return p.value_or(Point3(0.0f, 0.0f, 0.0f)); };
    // The position goes before the segment counts in the host call but comes last in the keyword
    // list, so keep the two orders apart when editing. The sphere, plane and cylinder follow the
    // same pattern.
    defInTurn(m, "Box", [pt](float length, float width, float height, int lengthsegs, int widthsegs, int heightsegs, std::optional<Point3> pos) {
        return PyNode{named(CreateBoxNode(length, width, height, pt(pos), lengthsegs, widthsegs, heightsegs), "Box")->GetHandle()};
    }, py::kw_only(), py::arg("length") = 25.0f, py::arg("width") = 25.0f, py::arg("height") = 25.0f,
       py::arg("lengthsegs") = 1, py::arg("widthsegs") = 1, py::arg("heightsegs") = 1, py::arg("pos") = py::none());
    defInTurn(m, "Plane", [pt](float length, float width, int lengthsegs, int widthsegs, std::optional<Point3> pos) {
        return PyNode{named(CreatePlaneNode(length, width, pt(pos), lengthsegs, widthsegs), "Plane")->GetHandle()};
    }, py::kw_only(), py::arg("length") = 25.0f, py::arg("width") = 25.0f, py::arg("lengthsegs") = 4,
       py::arg("widthsegs") = 4, py::arg("pos") = py::none());
    defInTurn(m, "Sphere", [pt](float radius, int segs, std::optional<Point3> pos) {
        return PyNode{named(CreateSphereNode(radius, pt(pos), segs), "Sphere")->GetHandle()};
    }, py::kw_only(), py::arg("radius") = 25.0f, py::arg("segs") = 32, py::arg("pos") = py::none());
    defInTurn(m, "Cylinder", [pt](float radius, float height, int sides, int heightsegs, std::optional<Point3> pos) {
        return PyNode{named(CreateCylinderNode(radius, height, pt(pos), sides, heightsegs, 1), "Cylinder")->GetHandle()};
    }, py::kw_only(), py::arg("radius") = 15.0f, py::arg("height") = 25.0f, py::arg("sides") = 18,
       py::arg("heightsegs") = 5, py::arg("pos") = py::none());
    // Faces arrive as points whose three components are vertex numbers from 1. The node is created
    // only after every face has passed the range check, so a bad face leaves no node behind.
    defInTurn(m, "mesh", [pt](std::vector<Point3> vertices, std::vector<Point3> faces, std::optional<Point3> pos) {
        TriObject* tri = CreateNewTriObject();
        Mesh& mesh = tri->GetMesh();
        mesh.verts = vertices;
        for (const Point3& f : faces) {
            // The cast drops fractions: 2.9 becomes vertex 2, and 0.5 becomes 0, which the check
            // below refuses.
            int a = static_cast<int>(f.x), b = static_cast<int>(f.y), c = static_cast<int>(f.z);
            int n = static_cast<int>(vertices.size());
            if (a < 1 || b < 1 || c < 1 || a > n || b > n || c > n) {
                // No node owns the new object yet, so it has to be deleted here before the error
                // leaves the function.
                tri->DeleteThis();
                hostError("Face vertex index out of range in mesh()");
            }
            Face nf;
            // With three vertices, the face (1, 2, 3) is stored as 0, 1, 2.
            nf.setVerts(a - 1, b - 1, c - 1);
            nf.setEdgeVisFlags(1, 1, 1);
            nf.setSmGroup(1);
            mesh.faces.push_back(nf);
        }
        // The vertex and face arrays were filled directly, so anything the mesh has cached about
        // its geometry is dropped before the node uses it.
        mesh.InvalidateGeomCache();
        INode* n = GetCOREInterface()->CreateObjectNode(tri);
        Matrix3 tm(TRUE);
        tm.SetTrans(pt(pos));
        // The placement is written at time 0, not at the context time, so a pushed time does not
        // affect where the node is created.
        n->SetNodeTM(0, tm);
        return PyNode{named(n, "Object")->GetHandle()};
    }, py::kw_only(), py::arg("vertices"), py::arg("faces"), py::arg("pos") = py::none());
    defInTurn(m, "Omnilight", [pt](std::optional<Point3> pos) { return PyNode{named(CreateLightNode(pt(pos)), "Omni")->GetHandle()}; },
          py::kw_only(), py::arg("pos") = py::none());
    defInTurn(m, "Freecamera", [pt](std::optional<Point3> pos) { return PyNode{named(CreateCameraNode(pt(pos)), "Camera")->GetHandle()}; },
          py::kw_only(), py::arg("pos") = py::none());
    defInTurn(m, "SplineShape", [pt](std::optional<Point3> pos) {
        INode* n = GetCOREInterface()->CreateObjectNode(new SplineShape());
        Matrix3 tm(TRUE);
        tm.SetTrans(pt(pos));
        n->SetNodeTM(0, tm);
        return PyNode{named(n, "Shape")->GetHandle()};
    }, py::kw_only(), py::arg("pos") = py::none());

    // Returns None when the node has no object or the object cannot become the wanted type;
    // otherwise returns the same node, so its handle stays valid for scripts.
    auto convert = [](const PyNode& pn, Class_ID to) {
        INode* n = pn.get();
        Object* obj = n->GetObjectRef();
        if (!obj || !obj->CanConvertToType(to)) return py::object(py::none());
        Object* c = obj->ConvertToType(contextTime(), to);
        // An object that is already of the wanted type comes back as itself and is left in place.
        if (c && c != obj) n->SetObjectRef(c);
        return py::object(py::cast(pn));
    };
    defInTurn(m, "convertToMesh", [convert](const PyNode& n) { return convert(n, triObjectClassID); });
    defInTurn(m, "convertToPoly", [convert](const PyNode& n) { return convert(n, polyObjectClassID); });
    defInTurn(m, "getNodeByName", [](const std::string& name) { return nodeObject(GetCOREInterface()->GetINodeByName(name.c_str())); });
    defInTurn(m, "objects", []() {
        py::list out;
        // The list is a snapshot of handles, so a script can delete nodes while looping over it.
        for (INode* n : GetCOREInterface()->GetSceneNodes()) out.append(PyNode{n->GetHandle()});
        return out;
    });
    defInTurn(m, "delete", [](py::object what) {
        // Everything is collected before the first deletion, so an entry that is not a node raises
        // while the scene is still untouched.
        std::vector<PyNode> nodes;
        if (py::isinstance<PyNode>(what)) nodes.push_back(what.cast<PyNode>());
        else for (py::handle h : what) nodes.push_back(h.cast<PyNode>());
        // Each handle is looked up only when its turn comes; one that no longer exists raises,
        // with the earlier nodes already deleted.
        for (const PyNode& n : nodes) GetCOREInterface()->DeleteNode(n.get());
    });
    // Takes any object, so None or a number gives False where a typed parameter would raise.
    defInTurn(m, "isValidNode", [](py::object n) { return py::isinstance<PyNode>(n) && n.cast<PyNode>().valid(); });
    defInTurn(m, "resetMaxFile", [](py::args) {
        GetCOREInterface()->ResetScene();
        // Marks every material wrapper made so far as stale. Nodes need no such counter because
        // their handles are looked up on each use.
        ++g_sceneGeneration;
        // Times pushed for the old scene are dropped, so the context time follows the slider
        // again.
        g_timeStack.clear();
    });

    // ---- Time
    defInTurn(m, "get_slider_time", []() { return GetCOREInterface()->GetTime() / GetCOREInterface()->GetTicksPerFrame(); });
    defInTurn(m, "set_slider_time", [](double frame) {
        // Fractions of a frame are allowed and rounded to the nearest tick: at 160 ticks per
        // frame, 1.5 becomes 240.
        GetCOREInterface()->SetTime(static_cast<TimeValue>(std::lround(frame * GetCOREInterface()->GetTicksPerFrame())));
    });
    defInTurn(m, "get_animate", []() { return GetCOREInterface()->GetAnimateButtonState() != 0; });
    defInTurn(m, "set_animate", [](bool on) { GetCOREInterface()->SetAnimateButtonState(on ? TRUE : FALSE); });
    // Changes only the context time; the slider stays where it is. Pair each call with pop_time.
    m.def("push_time", [](double frame) {
        g_timeStack.push_back(static_cast<TimeValue>(std::lround(frame * GetCOREInterface()->GetTicksPerFrame())));
    });
    // An empty stack is accepted, since a scene reset between push and pop has already cleared it.
    m.def("pop_time", []() { if (!g_timeStack.empty()) g_timeStack.pop_back(); });

    // ---- Inspection, indices from 1 as in scripts
    defInTurn(m, "getNumVerts", [](const PyNode& n) { NodeMesh nm; meshOf(n, nm); return nm.mesh->getNumVerts(); });
    defInTurn(m, "getNumFaces", [](const PyNode& n) { NodeMesh nm; meshOf(n, nm); return nm.mesh->getNumFaces(); });
    defInTurn(m, "getVert", [](const PyNode& n, int i) {
        NodeMesh nm; meshOf(n, nm);
        // The stored vertex is moved by the object transform, and the result is a new point that
        // outlives the temporary mesh.
        return nm.mesh->verts[checkIndex(i, nm.mesh->getNumVerts(), "Vertex")] * nm.tm;
    });
    defInTurn(m, "getFace", [](const PyNode& n, int i) {
        NodeMesh nm; meshOf(n, nm);
        return indices1(nm.mesh->faces[checkIndex(i, nm.mesh->getNumFaces(), "Face")].v);
    });
    defInTurn(m, "getFaceMatID", [](const PyNode& n, int i) {
        NodeMesh nm; meshOf(n, nm);
        // Material IDs are stored from 0 and shown from 1.
        return nm.mesh->faces[checkIndex(i, nm.mesh->getNumFaces(), "Face")].getMatID() + 1;
    });
    defInTurn(m, "getFaceSmoothGroup", [](const PyNode& n, int i) {
        NodeMesh nm; meshOf(n, nm);
        // Widened so that a mask with its highest bit set reads as the positive number 2147483648.
        return static_cast<long long>(nm.mesh->faces[checkIndex(i, nm.mesh->getNumFaces(), "Face")].smGroup);
    });
    defInTurn(m, "getEdgeVis", [](const PyNode& n, int face, int edge) {
        NodeMesh nm; meshOf(n, nm);
        const Face& f = nm.mesh->faces[checkIndex(face, nm.mesh->getNumFaces(), "Face")];
        // Edges 1 to 3 of the face map to 0 to 2.
        return f.getEdgeVis(checkIndex(edge, 3, "Edge")) != 0;
    });
    defInTurn(m, "getNumCPVVerts", [](const PyNode& n) { NodeMesh nm; meshOf(n, nm); return nm.mesh->getNumVertCol(); });
    defInTurn(m, "getVertColor", [](const PyNode& n, int i) {
        NodeMesh nm; meshOf(n, nm);
        const Point3& c = nm.mesh->vertCol[checkIndex(i, nm.mesh->getNumVertCol(), "Vertex colour")];
        // The reference points into the mesh held by `nm`, so the colour is copied out, scaled
        // from 0..1 to 0..255, before that is released.
        return PyColor{c.x * 255.0f, c.y * 255.0f, c.z * 255.0f};
    });
    // The one map query that answers False for a missing channel; the others raise through mapOf,
    // so scripts can ask here first.
    defInTurn(m, "meshop_getMapSupport", [](const PyNode& n, int ch) { NodeMesh nm; meshOf(n, nm); return nm.mesh->mapSupport(ch) != 0; });
    defInTurn(m, "meshop_getNumMapVerts", [](const PyNode& n, int ch) { NodeMesh nm; meshOf(n, nm); return mapOf(*nm.mesh, ch).getNumVerts(); });
    defInTurn(m, "meshop_getMapVert", [](const PyNode& n, int ch, int i) {
        NodeMesh nm; meshOf(n, nm);
        const MeshMap& mp = mapOf(*nm.mesh, ch);
        return mp.tv[checkIndex(i, mp.getNumVerts(), "Map vertex")];
    });
    defInTurn(m, "meshop_getMapFace", [](const PyNode& n, int ch, int i) {
        NodeMesh nm; meshOf(n, nm);
        const MeshMap& mp = mapOf(*nm.mesh, ch);
        // These numbers refer to the channel's own map vertices, for use with meshop_getMapVert,
        // and not to the mesh vertices that getFace returns.
        return indices1(mp.tf[checkIndex(i, mp.getNumFaces(), "Map face")].t);
    });
    defInTurn(m, "numSplines", [](const PyNode& n) { return shapeOf(n).splineCount; });
    defInTurn(m, "numKnots", [](const PyNode& n, int s) { return splineOf(n, s)->KnotCount(); });
    defInTurn(m, "getKnotPoint", [](const PyNode& n, int s, int k) {
        Spline3D* sp = splineOf(n, s);
        // Knots are stored in the object's space; the object transform brings them into the same
        // space as getVert results.
        return sp->GetKnotPoint(checkIndex(k, sp->KnotCount(), "Knot")) * n.get()->GetObjectTM(contextTime());
    });
    defInTurn(m, "getKnotType", [](const PyNode& n, int s, int k) {
        Spline3D* sp = splineOf(n, s);
        switch (sp->GetKnotType(checkIndex(k, sp->KnotCount(), "Knot"))) {
        case KTYPE_AUTO: return std::string("smooth");
        case KTYPE_CORNER: return std::string("corner");
        case KTYPE_BEZIER: return std::string("bezier");
        // Any knot type not listed above is reported as a Bezier corner.
        default: return std::string("bezierCorner");
        }
    });
    defInTurn(m, "isClosed", [](const PyNode& n, int s) { return splineOf(n, s)->Closed() != 0; });
}

} // namespace pyhost
