/*
 * Lets scripts call functions and read or write properties of an interface by name. The entry
 * points take the interface's descriptor, look the name up in it and pass the call to Invoke with
 * the current time; incoming values first go through coerce or an exact type check. Misuse found
 * on the way is thrown as ScriptError before Invoke runs, so a refused call never reaches the
 * dispatcher. A status other than FPS_OK from Invoke becomes a ScriptError too.
 */
#include "script_engine.h"
#include <cmath>
#include "interface.h"
#include "max_exceptions.h"
#include "mstr.h"
#include "values.h"

namespace script {

static std::string type_of(const FPValue& v) { return param_type_name(v.type); }

// A value that already has the wanted type is returned as it is, whatever that type; otherwise the
// switch holds the only conversions allowed. The text in what ends up in the error message to name
// the argument or property.
FPValue coerce(const FPValue& value, ParamType2 wanted, const std::string& what) {
    // Declared to return FPValue although it always throws, so that each case can end in "return
    // fail()".
    auto fail = [&]() -> FPValue {
        throw ScriptError("Unable to convert: " + type_of(value) + " to type: " + param_type_name(wanted) + " (" +
                          what + ")");
    };
    if (value.type == wanted) return value;
    FPValue r;
    switch (wanted) {
    case TYPE_FLOAT:
        if (value.type == TYPE_INT) r.LoadFloat(static_cast<float>(value.i));
        else return fail();
        return r;
    case TYPE_INT:
        if (value.type == TYPE_FLOAT) {
            // Casting NaN, an infinity or a magnitude of 2^31 or more to int is not defined for
            // every such value, so all are refused first. What passes is cut toward zero: 2.9
            // gives 2 and -2.9 gives -2.
            if (!std::isfinite(value.f) || std::fabs(value.f) >= 2147483648.0f) return fail();
            r.LoadInt(static_cast<int>(value.f));
        } else if (value.type == TYPE_BOOL) r.LoadInt(value.i);
        else return fail();
        return r;
    case TYPE_bool:
        // TYPE_BOOL holds its truth value in the integer field i and TYPE_bool in b, so it has to
        // be moved across. A TYPE_INT is refused both here and in the next case.
        if (value.type == TYPE_BOOL) r.Loadbool(value.i != 0);
        else return fail();
        return r;
    case TYPE_BOOL:
        if (value.type == TYPE_bool) r.LoadBOOL(value.b ? TRUE : FALSE);
        else return fail();
        return r;
    case TYPE_INODE:
        // undefined passes as no node
        if (value.type == TYPE_VALUE && (value.v == nullptr || value.v == &undefined)) r.LoadNode(nullptr);
        else if (value.type == TYPE_VALUE && value.v->tag() == ValueTag::Node)
            r.LoadNode(static_cast<MAXNode*>(value.v)->to_node());
        else return fail();
        return r;
    default: return fail();
    }
}

static FPInterfaceDesc* desc_of(FPInterface* iface) {
    if (!iface) throw ScriptError("No such interface");
    return iface->GetDesc();
}

FPValue call(FPInterface* iface, const std::string& function, const std::vector<FPValue>& args) {
    FPInterfaceDesc* d = desc_of(iface);
    const FPFunctionDef* fn = d->FindFunction(function);
    if (!fn) throw ScriptError("Unknown property: \"" + function + "\" in <Interface:" + ToUtf8(d->internal_name) + ">");
    // The count must match exactly, with no defaults filled in. The loop below relies on this, as
    // it indexes the declared parameters by argument position.
    if (args.size() != fn->params.size())
        throw ScriptError("Argument count error: " + ToUtf8(fn->internal_name) + " wanted " +
                          std::to_string(fn->params.size()) + ", got " + std::to_string(args.size()));
    FPParams params;
    for (size_t k = 0; k < args.size(); ++k) {
        const FPParamDef& pd = fn->params[k];
        // A by-reference argument must already have the declared type and is passed on
        // unconverted.
        if (is_by_ref(pd.type)) {
            if (args[k].type != pd.type)
                throw ScriptError("Unable to convert: " + type_of(args[k]) + " to type: " + param_type_name(pd.type) +
                                  " (" + ToUtf8(fn->internal_name) + " argument " + ToUtf8(pd.internal_name) + ")");
            params.params.append(args[k]);
        } else {
            params.params.append(coerce(args[k], pd.type, ToUtf8(fn->internal_name) + " argument " + ToUtf8(pd.internal_name)));
        }
    }
    FPValue result;
    FPStatus st = iface->Invoke(fn->ID, GetCOREInterface()->GetTime(), result, &params);
    if (st != FPS_OK)
        throw ScriptError("Function " + ToUtf8(fn->internal_name) + " of <Interface:" + ToUtf8(d->internal_name) + "> failed");
    // Whatever the dispatcher left in result is dropped for a void function, and the caller gets
    // an empty value.
    if (fn->result_type == TYPE_VOID) return FPValue();
    return result;
}

FPValue get_property(FPInterface* iface, const std::string& property) {
    FPInterfaceDesc* d = desc_of(iface);
    const FPPropDef* pd = d->FindProperty(property);
    // A property without a getter is reported just like one that does not exist.
    if (!pd || pd->getter_ID == FP_NO_FUNCTION)
        throw ScriptError("Unknown property: \"" + property + "\" in <Interface:" + ToUtf8(d->internal_name) + ">");
    FPValue result;
    FPParams none;
    if (iface->Invoke(pd->getter_ID, GetCOREInterface()->GetTime(), result, &none) != FPS_OK)
        throw ScriptError("Property " + ToUtf8(pd->internal_name) + " of <Interface:" + ToUtf8(d->internal_name) + "> failed");
    return result;
}

void set_property(FPInterface* iface, const std::string& property, const FPValue& value) {
    FPInterfaceDesc* d = desc_of(iface);
    const FPPropDef* pd = d->FindProperty(property);
    if (!pd) throw ScriptError("Unknown property: \"" + property + "\" in <Interface:" + ToUtf8(d->internal_name) + ">");
    if (pd->setter_ID == FP_NO_FUNCTION) throw ScriptError("Cannot set read-only property: " + ToUtf8(pd->internal_name));
    // Conversion comes before validation, so the validator sees the declared type: an integer 3
    // given to a float property is checked as 3.0.
    FPValue v = coerce(value, pd->prop_type, ToUtf8(pd->internal_name));
    if (pd->validator) {
        MSTR msg;
        if (!pd->validator->Validate(iface, pd->setter_ID, 0, v, msg)) throw ScriptError(ToUtf8(msg));
    }
    FPParams params;
    params.params.append(v);
    FPValue result;
    if (iface->Invoke(pd->setter_ID, GetCOREInterface()->GetTime(), result, &params) != FPS_OK)
        throw ScriptError("Property " + ToUtf8(pd->internal_name) + " of <Interface:" + ToUtf8(d->internal_name) + "> failed");
}

} // namespace script
