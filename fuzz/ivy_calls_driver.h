/*
 * Turns a byte string into a sequence of host and plug-in operations and returns the first broken
 * rule as text. run goes from begin to makeScene, then alternates step and check, and finishes
 * with end. Choices are drawn from one Reader, so the order of draws is effectively the input
 * format: adding, removing or moving a draw changes what stored inputs do. The scene, the plug-in
 * interface and the message box responder are shared by the process, so sessions must run one
 * after another. tainted_ links generation to checking: once an extreme value has been drawn, only
 * the structural checks remain.
 */
#pragma once
// Plays one fuzz input as a script session on ZB_Ivy: a small scene made from the first bytes,
// then calls by name, raw invocations with out-of-table identifiers and short argument lists,
// property assignments and scene edits (deletions, clones, resets) chosen by the rest. After every
// step the model's handles, the output nodes and the host's global state are checked.
//
// Shared by the libFuzzer target and the regression test, so a kept input replays exactly.
//
// Work per input is bounded here, not in the plug-in: leafMultiplier is clamped to 6 and
// ivyIterations to 4 before every step, and at most 12 grow calls run, none once the roots hold
// 1500 nodes, so that no input can time out.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>
#include "class_id.h"
#include "crt_rand.h"
#include "fp.h"
#include "inode.h"
#include "interface.h"
#include "max_exceptions.h"
#include "mesh.h"
#include "script/ivy_session.h"
#include "object.h"
#include "script/imxs_ivy.h"
#include "script_engine.h"
#include "spline_shape.h"
#include "values.h"
#include "win_ui.h"

namespace ivyfuzz {

// Budgets for one session. maxGrowthNodes is tested before a grow call, not during it, so a single
// call may end above it and only the next one is refused.
struct Limits {
    int maxOps = 40;
    int maxGrows = 12;
    size_t maxGrowthNodes = 1500;
    int maxLeafMultiplier = 6;
};

// Borrows the bytes, which must outlive it. Reading past the end yields zeros instead of failing,
// so a step begun on the last byte can still finish.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), n_(size) {}
    bool done() const { return i_ >= n_; }
    uint8_t byte() { return i_ < n_ ? p_[i_++] : 0; }
    // The first byte becomes the highest: with only 01 02 left the result is 0x01020000, since
    // missing bytes count as zero.
    uint32_t u32() {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v = (v << 8) | byte();
        return v;
    }
    // Takes one byte, or none when k is 0, so indexes above 255 cannot be reached. The modulo
    // slightly favours low indexes: for k = 20, indexes 0 to 15 each come from 13 byte values and
    // 16 to 19 from 12.
    size_t pick(size_t k) { return k ? byte() % k : 0; }
    // True for bytes divisible by outOf, zero included. On exhausted input it is therefore true
    // each time, and the rest of a step takes the rare branches.
    bool chance(int outOf) { return pick(static_cast<size_t>(outOf)) == 0; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t i_ = 0;
};

// Values a script could pass. The tame ones are finite and at most about 100: from them every
// output must come out finite. The wild ones (non-finite, or big enough to overflow as a product
// or as the exponent of leafScaleByAgeMult) only have to leave the plug-in standing.
inline float tameFloat(Reader& in) {
    static const float v[] = {0.0f, 1.0f, -1.0f, 0.5f, 2.0f, 10.0f, -10.0f, 100.0f, 1e-6f, -0.001f, 1e-30f,
                              -100.0f, -0.0f, 0.85f, 35.0f, 100.01f, 101.0f, 5.0f, 0.1751f, 99.99f};
    // Gives steps of 1/8 from -16 (byte 0) to 15.875 (byte 255).
    if (in.chance(4)) return (static_cast<int>(in.byte()) - 128) / 8.0f;
    return v[in.pick(sizeof v / sizeof v[0])];
}

inline float wildFloat(Reader& in) {
    static const float v[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1e30f, -1e30f,
                              std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::denorm_min(), 3e38f, 1e20f, 1e6f, -1e6f, 1000.0f};
    // Any bit pattern can come out here, NaN payloads and denormals included. memcpy reinterprets
    // the bits without breaking the aliasing rules.
    if (in.chance(6)) {
        uint32_t bits = in.u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    return v[in.pick(sizeof v / sizeof v[0])];
}

inline int anyInt(Reader& in) {
    // Mostly edges: zero and its neighbours, the limits of signed and unsigned 16-bit values, and
    // both ends of int.
    static const int v[] = {0, 1, -1, 2, 3, 7, 10, 100, -100, 32767, 32768, 65535, 65536, 1 << 20,
                            std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), -32768, 4, 5};
    if (in.chance(5)) return static_cast<int>(in.u32());
    return v[in.pick(sizeof v / sizeof v[0])];
}

// A live scene node, never a dangling pointer.
inline bool isLive(INode* n, const std::unordered_set<INode*>& live) { return n && live.count(n) > 0; }

// A snapshot that the next deletion or reset makes outdated, so take a new one for each check.
// isLive only compares addresses, which lets it test a handle without dereferencing it.
inline std::unordered_set<INode*> liveNodes() {
    auto all = GetCOREInterface()->GetSceneNodes();
    return std::unordered_set<INode*>(all.begin(), all.end());
}

// Good for one run only: finding_, tainted_, grows_ and the stores are not reset. The input bytes
// are borrowed through the Reader.
class Session {
public:
    Session(const uint8_t* data, size_t size, Limits limits = Limits()) : in_(data, size), lim_(limits) {}

    // The first problem found, empty when the input is clean.
    std::string run() {
        begin();
        makeScene();
        // A finding stops the loop at once, so no further step runs on a state already known to be
        // broken. If begin has already failed, no step is played at all.
        for (int op = 0; op < lim_.maxOps && !in_.done() && finding_.empty(); ++op) {
            step();
            check(op);
        }
        // Runs after a finding too, so that the next input starts clean. An unexpected exception
        // in here is still reported, because finding_ is returned afterwards.
        end();
        return finding_;
    }

private:
    Reader in_;
    Limits lim_;
    FPInterface* ivy_ = nullptr;
    // Set as soon as a wild value is drawn, even if that value turns out finite or is never passed
    // on, and not cleared again. It switches off the finiteness checks for the rest of the
    // session.
    bool tainted_ = false;
    // Counts the grow calls let through by mayRun, whether or not they then succeed.
    int grows_ = 0;
    std::string finding_;
    std::string last_; // the step being played, for the report
    std::vector<ValueRef> held_; // node values kept by "the script", some of them for deleted nodes
    // Deques because push_back leaves the addresses of existing elements valid. By-reference
    // arguments point into these stores, and a vector would move its elements as it grows.
    std::deque<Point3> pointStore_;
    std::deque<BOOL> boolStore_;

    // The first problem wins; later ones are often only its consequences. last_ must already name
    // the current step when this is called.
    void fail(const std::string& what) {
        if (finding_.empty()) finding_ = what + " (after " + last_ + ")";
    }

    // A fresh host and model for every input: inputs must not depend on each other.
    void begin() {
        Interface* ip = GetCOREInterface();
        ip->ResetScene();
        while (ip->NumViews() > 0) ip->DestroyView(ip->GetView(0));
        ip->SetCancel(FALSE);
        ip->SetProgressListener(nullptr);
        ip->SetRedrawListener(nullptr);
        // A fixed seed, so that numbers drawn from this generator repeat when the input is
        // replayed.
        crt_srand(1);
        ivy_ = GetCOREInterfaceByName("ZB_Ivy");
        // These flags outlive a session, so they are put back before initIvy runs.
        ivyInterface().leafOldAlgorithm = false;
        ivyInterface().initialized = false;
        guarded("initIvy", [&] { script::call(ivy_, "initIvy", {}); });
        // The first byte of the input goes here, before anything of the scene is drawn.
        uint8_t answers = in_.byte();
        // Multiplying by 5 and adding 1 flips the parity, so the replies alternate and the
        // starting byte only decides which comes first. From 4 the state goes to 21 (yes), then
        // 106 (no), then 19 (yes). The state is captured by value, so the responder does not refer
        // to this Session.
        SetMessageBoxResponder([answers](const MessageBoxCall&) mutable {
            answers = static_cast<uint8_t>(answers * 5 + 1);
            return (answers & 1) ? IDYES : IDNO;
        });
    }

    void end() {
        // Called while the scene still exists, before ResetScene below.
        guarded("unregisterDisplayRedraw", [&] { script::call(ivy_, "unregisterDisplayRedraw", {}); });
        held_.clear();
        Interface* ip = GetCOREInterface();
        ip->ResetScene();
        while (ip->NumViews() > 0) ip->DestroyView(ip->GetView(0));
        SetMessageBoxResponder(nullptr);
        ip->SetCancel(FALSE);
    }

    // IVYFUZZ_TRACE=1 prints every step and its outcome, for reading a finding.
    bool trace_ = std::getenv("IVYFUZZ_TRACE") != nullptr;

    // Runs one call into the plug-in and sorts its outcome. MAXException is caught first, so it
    // counts as a normal answer even if it derives from std::exception; anything else thrown
    // becomes a finding. last_ is set before the body runs, so the report names the right call,
    // and the body may replace it with something more exact, as rawInvoke does.
    template <class F> void guarded(const char* what, F body) {
        last_ = what;
        if (trace_) std::fprintf(stderr, "call %s\n", what);
        try {
            body();
        } catch (const MAXException& e) {
            if (trace_) std::fprintf(stderr, "  -> %s\n", e.message.c_str());
            // The host's own errors (script misuse, ranges) are answers.
        } catch (const std::exception& e) {
            fail(std::string("unexpected exception: ") + e.what());
        } catch (...) {
            fail("unexpected non-standard exception");
        }
    }

    float floatArg() {
        // About one float in six is wild, so a point is wild in at least one coordinate roughly
        // four times in ten (1 - (5/6)^3 = 0.42).
        if (in_.chance(6)) {
            tainted_ = true;
            return wildFloat(in_);
        }
        return tameFloat(in_);
    }

    Point3 pointArg() {
        // Initializers in one declaration run left to right, which ties the bytes to x, y and z in
        // that order. As constructor arguments their order would be unspecified.
        float x = floatArg(), y = floatArg(), z = floatArg();
        return Point3(x, y, z);
    }

    INode* anyNode() {
        auto all = GetCOREInterface()->GetSceneNodes();
        // An empty scene costs no byte here, because the test short-circuits before the draw.
        if (all.empty() || in_.chance(8)) return nullptr;
        return all[in_.pick(all.size())];
    }

    // A node as a script passes it: directly, as a node value (possibly of a deleted node) or undefined.
    FPValue scriptNodeArg() {
        // With nothing held yet, case 1 falls through to case 2, which makes the first held value.
        switch (in_.pick(4)) {
        case 0: return FPValue::Val(&undefined);
        case 1:
            if (!held_.empty()) return FPValue::Val(held_[in_.pick(held_.size())].get());
            [[fallthrough]];
        case 2: {
            INode* n = anyNode();
            if (!n) return FPValue::Val(&undefined);
            // Keeping the value in held_ lets case 1 hand it out again in a later step, possibly
            // after its node has been deleted.
            held_.emplace_back(MAXNode::intern(n));
            return FPValue::Val(held_.back().get());
        }
        default: return FPValue::Node(anyNode());
        }
    }

    // With script set, numbers are sometimes passed as the other numeric type and nodes may come
    // as script values. Without it only the declared types are produced, and the test on script
    // comes first, so raw calls spend no byte on that choice.
    FPValue typedArg(ParamType2 t, bool script) {
        switch (t) {
        case TYPE_FLOAT:
            if (script && in_.chance(8)) return FPValue::Int(anyInt(in_));
            return FPValue::Float(floatArg());
        case TYPE_INT:
            if (script && in_.chance(8)) return FPValue::Float(floatArg());
            return FPValue::Int(anyInt(in_));
        case TYPE_bool: return FPValue::Bool(in_.byte() & 1);
        case TYPE_BOOL: return FPValue::BOOLv(in_.byte() & 1);
        case TYPE_POINT3: return FPValue::Pt(pointArg());
        case TYPE_POINT3_BR:
            pointStore_.push_back(pointArg());
            return FPValue::PtRef(&pointStore_.back());
        case TYPE_BOOL_BR:
            boolStore_.push_back(in_.byte() & 1);
            return FPValue::BOOLRef(&boolStore_.back());
        case TYPE_INODE: return script ? scriptNodeArg() : FPValue::Node(anyNode());
        // A type without a case gives a default value and consumes no input.
        default: return FPValue();
        }
    }

    FPInterfaceDesc* desc() { return ivy_->GetDesc(); }

    IvySession* model() { return ivyInterface().model; }

    // Totals the nodes over all roots; 0 while there is no model.
    size_t growthNodes() {
        size_t n = 0;
        if (IvySession* m = model())
            for (const auto& r : m->roots) n += r.nodes.size();
        return n;
    }

    // The harness's bound on work, applied before every step.
    bool mayRun(FunctionID fid) {
        // callByName and rawInvoke ask this before building arguments. A value assigned through
        // setProperty stays as assigned until the next such call clamps it.
        if (IvySession* m = model()) {
            // Only an upper bound: zero and negative values pass through unchanged.
            m->leafMultiplier = std::min(m->leafMultiplier, lim_.maxLeafMultiplier);
            m->ivyIterations = std::min(m->ivyIterations, 4);
        }
        if (fid == IMXS_Ivy::em_grow) {
            // A refusal skips the step without counting it. With 1499 nodes one more grow is
            // allowed, with 1500 none.
            if (grows_ >= lim_.maxGrows || growthNodes() >= lim_.maxGrowthNodes) return false;
            ++grows_;
        }
        return true;
    }

    void callByName() {
        const auto& fns = desc()->functions;
        const FPFunctionDef& fn = fns[in_.pick(fns.size())];
        if (!mayRun(fn.ID)) return;
        std::vector<FPValue> args;
        for (const auto& pd : fn.params) args.push_back(typedArg(pd.type, true));
        // Sometimes passes one argument too few or one too many. A function without parameters
        // still spends a byte on the first test, then goes to the else branch, where it may
        // receive an extra int.
        if (in_.chance(16) && !args.empty()) args.pop_back();
        else if (in_.chance(24)) args.push_back(FPValue::Int(anyInt(in_)));
        if (trace_) {
            std::string a;
            for (const FPValue& v : args) a += " " + show(v);
            std::fprintf(stderr, "args%s\n", a.c_str());
        }
        // The temporary string behind c_str() lives until the whole guarded call has ended, so the
        // pointer stays valid for it.
        guarded(ToUtf8(fn.internal_name).c_str(), [&] { script::call(ivy_, ToUtf8(fn.internal_name), args); });
    }

    // Reads only the field that belongs to the value's type. Text is cut at 95 characters, which
    // matters for long node names, and types without a case appear as their type name.
    static std::string show(const FPValue& v) {
        char buf[96];
        switch (v.type) {
        case TYPE_FLOAT: std::snprintf(buf, sizeof buf, "%g", v.f); break;
        case TYPE_INT: std::snprintf(buf, sizeof buf, "%d", v.i); break;
        case TYPE_bool: std::snprintf(buf, sizeof buf, "%s", v.b ? "true" : "false"); break;
        case TYPE_POINT3:
        case TYPE_POINT3_BR: std::snprintf(buf, sizeof buf, "[%g,%g,%g]", v.p->x, v.p->y, v.p->z); break;
        case TYPE_INODE: std::snprintf(buf, sizeof buf, "node:%s", v.n ? v.n->NameUtf8().c_str() : "null"); break;
        default: std::snprintf(buf, sizeof buf, "<%s>", param_type_name(v.type)); break;
        }
        return buf;
    }

    void setProperty() {
        const auto& props = desc()->props;
        const FPPropDef& pd = props[in_.pick(props.size())];
        // Drawn before the choice between reading and writing, so a read consumes the same bytes
        // and can set tainted_ as well.
        FPValue v = typedArg(pd.prop_type, true);
        if (trace_) std::fprintf(stderr, "property %s = %s\n", ToUtf8(pd.internal_name).c_str(), show(v).c_str());
        guarded(ToUtf8(pd.internal_name).c_str(), [&] {
            if (in_.chance(4)) script::get_property(ivy_, ToUtf8(pd.internal_name));
            else script::set_property(ivy_, ToUtf8(pd.internal_name), v);
        });
    }

    // What a C++ caller could do: any identifier, the declared types but perhaps too few of them.
    void rawInvoke() {
        // Covers -4 to 123, thus also identifiers below zero; the next line occasionally replaces
        // it with any 32-bit value.
        FunctionID fid = static_cast<int>(in_.pick(128)) - 4;
        if (in_.chance(16)) fid = static_cast<FunctionID>(in_.u32());
        std::vector<ParamType2> types;
        // A function's parameters come from its definition, a property setter's from the property
        // type. An identifier that is neither, such as a getter's or an unknown one, is called
        // with no arguments.
        if (const FPFunctionDef* fn = desc()->GetFunctionDef(fid)) {
            for (const auto& pd : fn->params) types.push_back(pd.type);
        } else {
            for (const auto& pd : desc()->props)
                if (fid == pd.setter_ID) types.push_back(pd.prop_type);
        }
        if (!mayRun(fid)) return;
        size_t count = types.size();
        // Strictly fewer than declared: with three parameters this leaves 0, 1 or 2.
        if (count > 0 && in_.chance(3)) count = in_.pick(count);
        FPParams params;
        for (size_t k = 0; k < count; ++k) params.params.append(typedArg(types[k], false));
        FPValue result;
        guarded("Invoke", [&] {
            // Replaces the plain "Invoke" set by guarded, and does so before the call, so that an
            // exception is reported with its identifier and argument count.
            last_ = "Invoke(" + std::to_string(fid) + ", " + std::to_string(count) + " args)";
            // A null parameter list is passed now and then; the count in last_ still tells how
            // many arguments were built.
            ivy_->Invoke(fid, GetCOREInterface()->GetTime(), result, in_.chance(16) ? nullptr : &params);
        });
    }

    void deleteNode() {
        Interface* ip = GetCOREInterface();
        IvySession* m = model();
        INode* target = nullptr;
        // Five of the eight cases aim at single nodes the model holds and one at its leaf
        // instances, because deleting those is what could leave it with stale handles.
        switch (in_.pick(8)) {
        case 0: target = m ? m->branchNode : nullptr; break;
        case 1: target = m ? m->leafNode : nullptr; break;
        case 2: target = m ? m->splineNode : nullptr; break;
        case 3: target = m ? m->seedNode : nullptr; break;
        case 4: target = m ? m->leafCustomNode : nullptr; break;
        case 5:
            if (m && !m->leafInstanceNodes.empty()) target = m->leafInstanceNodes[in_.pick(m->leafInstanceNodes.size())];
            break;
        default: target = anyNode(); break;
        }
        last_ = "delete node";
        // The target may come straight from the model, so it is looked up in the scene before
        // anything dereferences it. A null target just ends the step.
        if (!isLive(target, liveNodes())) {
            if (target) fail("the model holds a node that is not in the scene");
            return;
        }
        if (in_.chance(2)) ip->DeleteNode(target);
        else target->Delete(0, in_.byte() & 1);
    }

    Matrix3 transform() {
        Matrix3 tm(TRUE);
        if (in_.chance(2)) return tm;
        static const float scales[] = {1.0f, 0.5f, 2.0f, -1.0f, 1.5f};
        // No factor is zero, so this frame stays invertible; an odd number of -1 factors mirrors
        // it.
        tm.Scale(Point3(scales[in_.pick(5)], scales[in_.pick(5)], scales[in_.pick(5)]));
        if (in_.chance(6)) {
            tainted_ = true; // a singular or non-finite frame only has to leave the plug-in standing
            tm.Scale(Point3(in_.chance(2) ? 0.0f : wildFloat(in_), 1.0f, 1.0f));
        }
        tm.RotateZ(tameFloat(in_));
        tm.RotateX(tameFloat(in_));
        // SetTrans replaces the translation row, and coming last it is neither scaled nor rotated.
        tm.SetTrans(Point3(tameFloat(in_), tameFloat(in_), tameFloat(in_)));
        return tm;
    }

    INode* meshNode() {
        TriObject* tri = CreateNewTriObject();
        Mesh& mesh = tri->GetMesh();
        // 0 to 8 vertices, so empty meshes occur too.
        int nv = static_cast<int>(in_.pick(9));
        mesh.setNumVerts(nv);
        for (int i = 0; i < nv; ++i) {
            // Coordinates lie on a grid of 1/16 from -8 to 7.9375, coarse enough for coincident
            // vertices to turn up.
            Point3 p((static_cast<int>(in_.byte()) - 128) / 16.0f, (static_cast<int>(in_.byte()) - 128) / 16.0f,
                     (static_cast<int>(in_.byte()) - 128) / 16.0f);
            if (in_.chance(24)) {
                p.x = wildFloat(in_);
                tainted_ = true;
            }
            mesh.verts[static_cast<size_t>(i)] = p;
        }
        // Below three vertices there are no faces. This also keeps nv above zero in the picks
        // below, so each index is less than nv; the same vertex may be picked twice, giving a
        // degenerate face.
        int nf = nv >= 3 ? static_cast<int>(in_.pick(12)) : 0;
        mesh.setNumFaces(nf);
        for (int f = 0; f < nf; ++f) {
            Face& face = mesh.faces[static_cast<size_t>(f)];
            face.setVerts(static_cast<DWORD>(in_.pick(static_cast<size_t>(nv))), static_cast<DWORD>(in_.pick(static_cast<size_t>(nv))),
                          static_cast<DWORD>(in_.pick(static_cast<size_t>(nv))));
            face.setMatID(static_cast<MtlID>(in_.byte()));
        }
        INode* n = GetCOREInterface()->CreateObjectNode(tri);
        n->SetNodeTM(0, transform());
        // The object offset moves the geometry against the node's pivot, so the node transform
        // alone no longer places the mesh.
        if (in_.chance(4)) n->SetObjOffsetPos(Point3(tameFloat(in_), tameFloat(in_), tameFloat(in_)));
        return n;
    }

    INode* otherNode() {
        Interface* ip = GetCOREInterface();
        static const Class_ID prims[] = {BOXOBJ_CLASS_ID, PLANE_CLASS_ID, SPHERE_CLASS_ID, CYLINDER_CLASS_ID};
        Object* obj = nullptr;
        if (in_.chance(3)) obj = ip->CreateInstance(SHAPE_CLASS_ID, SPLINESHAPE_CLASS_ID);
        else obj = ip->CreateInstance(GEOMOBJECT_CLASS_ID, prims[in_.pick(4)]);
        // Falls back to a mesh if the host cannot create the class, so the caller still gets a
        // node.
        if (!obj) return meshNode();
        INode* n = ip->CreateObjectNode(obj);
        n->SetNodeTM(0, transform());
        return n;
    }

    void makeScene() {
        last_ = "scene";
        int count = 1 + static_cast<int>(in_.pick(3));
        for (int i = 0; i < count; ++i) {
            if (in_.chance(4)) otherNode();
            else meshNode();
        }
        // 16 to 31 by 16 pixels, so that a redraw costs little.
        if (in_.chance(3)) GetCOREInterface()->CreateView(16 + static_cast<int>(in_.pick(16)), 16);
    }

    void sceneEdit() {
        Interface* ip = GetCOREInterface();
        switch (in_.pick(8)) {
        case 0:
            last_ = "new node";
            in_.chance(2) ? meshNode() : otherNode();
            break;
        case 1: {
            last_ = "clone";
            INode* n = anyNode();
            if (!n) break;
            INodeTab src, dst, list;
            list.Append(1, &n);
            ip->CloneNodes(list, Point3(0, 0, 0), false, in_.chance(2) ? NODE_COPY : NODE_INSTANCE, &src, &dst);
            break;
        }
        case 2:
            last_ = "reset scene";
            // Kept rare, since a reset throws away what the session has built: about 3/16 * 1/8 *
            // 1/3, or one step in 128.
            if (in_.chance(3)) ip->ResetScene();
            break;
        case 3: {
            last_ = "animate";
            INode* n = anyNode();
            if (!n) break;
            // With animation on, SetNodeTM sets a key at the current time. It is switched off
            // again so that later edits are not keyed; the new time stays for the following steps.
            ip->SetAnimateButtonState(TRUE);
            ip->SetTime(static_cast<TimeValue>(in_.pick(8)) * 160, FALSE);
            n->SetNodeTM(ip->GetTime(), transform());
            ip->SetAnimateButtonState(FALSE);
            break;
        }
        case 4:
            last_ = "redraw";
            // Without a view a redraw would have nothing to draw into.
            if (ip->NumViews() == 0) ip->CreateView(16, 16);
            in_.chance(2) ? ip->RedrawViews(ip->GetTime()) : ip->ForceCompleteRedraw();
            break;
        case 5:
            last_ = "cancel";
            // The flag stays as set for later steps, so whole calls can run under a pending cancel
            // until another such step or end changes it.
            ip->SetCancel(in_.byte() & 1);
            break;
        case 6:
            last_ = "time";
            ip->SetTime(static_cast<TimeValue>(in_.pick(4)) * 160, FALSE);
            break;
        default: deleteNode(); break;
        }
    }

    void step() {
        // Out of 16: six named calls, three property accesses, two raw calls, two deletions and
        // three scene edits, of which one in eight is again a deletion.
        switch (in_.pick(16)) {
        case 0: case 1: case 2: case 3: case 4: case 5: callByName(); break;
        case 6: case 7: case 8: setProperty(); break;
        case 9: case 10: rawInvoke(); break;
        case 11: case 12: deleteNode(); break;
        default: sceneEdit(); break;
        }
    }

    // --- checks -------------------------------------------------------------------------------

    void checkMesh(const char* what, INode* node) {
        Object* obj = node->GetObjectRef();
        // The class is compared before the cast; nodes holding another kind of object are skipped.
        if (!obj || obj->ClassID() != triObjectClassID) return;
        const Mesh& mesh = static_cast<TriObject*>(obj)->GetMesh();
        const size_t nv = mesh.verts.size();
        for (const Face& f : mesh.faces)
            for (DWORD v : f.v)
                if (v >= nv) return fail(std::string(what) + ": a face refers to a missing vertex");
        // Hidden map channels have negative numbers, hence the start below zero.
        for (int ch = -NUM_HIDDENMAPS; ch < mesh.getNumMaps(); ++ch) {
            if (!mesh.mapSupport(ch)) continue;
            const MeshMap& map = mesh.Map(ch);
            // Map faces run parallel to mesh faces, so the counts must agree before the indexes
            // mean anything.
            if (map.tf.size() != mesh.faces.size())
                return fail(std::string(what) + ": map channel " + std::to_string(ch) + " has another face count");
            for (const TVFace& tf : map.tf)
                for (DWORD t : tf.t)
                    if (t >= map.tv.size())
                        return fail(std::string(what) + ": map channel " + std::to_string(ch) + " refers to a missing vertex");
        }
        // The index checks above hold for any input; finite vertices are only demanded while the
        // input was tame.
        if (!tainted_) {
            for (const Point3& p : mesh.verts)
                if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                    return fail(std::string(what) + ": non-finite vertex from finite input");
        }
    }

    void checkFinite(const char* what, const Matrix3& tm) {
        if (tainted_) return;
        // Rows 0 to 2 are the axes, row 3 is the translation.
        for (int r = 0; r < 4; ++r) {
            Point3 row = tm.GetRow(r);
            if (!std::isfinite(row.x) || !std::isfinite(row.y) || !std::isfinite(row.z))
                return fail(std::string(what) + ": non-finite transform from finite input");
        }
    }

    void checkSpline(INode* node) {
        Object* obj = node->GetObjectRef();
        if (!obj || obj->ClassID() != SPLINESHAPE_CLASS_ID || tainted_) return;
        BezierShape& shape = static_cast<SplineShape*>(obj)->shape;
        for (int s = 0; s < shape.splineCount; ++s) {
            Spline3D* sp = shape.GetSpline(s);
            for (int k = 0; k < sp->KnotCount(); ++k) {
                Point3 p = sp->GetKnotPoint(k);
                if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                    return fail("spline: non-finite knot from finite input");
            }
        }
    }

    void check(int) {
        if (trace_) std::fprintf(stderr, "step: %s\n", last_.c_str());
        if (!finding_.empty()) return;
        Interface* ip = GetCOREInterface();
        // guarded swallows the host's exceptions, so a call left early without restoring redraw
        // shows up here. The same goes for working below.
        if (ip->IsSceneRedrawDisabled()) return fail("scene redraw left disabled");
        IvySession* m = model();
        if (!m) return;
        if (m->working) return fail("working left true");
        // Handles are matched against this set first, because the mesh, spline and transform
        // checks further down dereference them.
        auto live = liveNodes();
        struct Held { const char* name; INode* node; };
        for (Held h : {Held{"seedNode", m->seedNode}, Held{"leafCustomNode", m->leafCustomNode},
                       Held{"branchNode", m->branchNode}, Held{"leafNode", m->leafNode}, Held{"splineNode", m->splineNode}})
            if (h.node && !isLive(h.node, live)) return fail(std::string("stale handle in ") + h.name);
        // Null entries are allowed; only a non-null pointer to a node no longer in the scene is a
        // finding.
        for (INode* n : m->leafInstanceNodes)
            if (n && !isLive(n, live)) return fail("stale handle in leafInstanceNodes");
        if (m->leavesCount < 0) return fail("negative leavesCount");
        for (const auto& r : m->roots) {
            if (r.nodes.empty()) return fail("a root without nodes");
            // Moves on to the next root instead of returning, so that empty roots are still found
            // in a tainted session.
            if (tainted_) continue;
            for (const GrowthNode& g : r.nodes)
                if (!std::isfinite(g.position.x) || !std::isfinite(g.position.y) || !std::isfinite(g.position.z) ||
                    !std::isfinite(g.length) || !std::isfinite(g.floatLength))
                    return fail("non-finite growth node from finite input");
        }
        if (m->branchNode) checkMesh("branch mesh", m->branchNode);
        if (m->leafNode) checkMesh("leaf mesh", m->leafNode);
        if (m->splineNode) checkSpline(m->splineNode);
        for (INode* n : m->leafInstanceNodes)
            if (n && finding_.empty()) checkFinite("leaf instance", n->GetNodeTM(0));
    }
};

// Plays one input; returns the first problem found, empty if none.
inline std::string playIvyCalls(const uint8_t* data, size_t size, Limits limits = Limits()) {
    // The Session is a temporary, so data only needs to stay valid during this call.
    return Session(data, size, limits).run();
}

} // namespace ivyfuzz
