#include "describe.h"
#include <sstream>

std::string describeInterface(FPInterfaceDesc* d) {
    std::ostringstream o;
    o << "Interface: " << d->internal_name << "\n";
    o << "   Properties: (" << d->props.size() << ")\n";
    for (const auto& p : d->props)
        o << "      ." << p.internal_name << " : " << param_type_name(p.prop_type) << " : Read|Write"
          << (p.validator ? " (validated)" : "") << "   [get " << p.getter_ID << ", set " << p.setter_ID << "]\n";
    o << "   Methods: (" << d->functions.size() << ")\n";
    for (const auto& f : d->functions) {
        o << "      <" << param_type_name(f.result_type) << ">" << f.internal_name;
        for (const auto& a : f.params) o << " " << a.internal_name << ":<" << param_type_name(a.type) << ">";
        o << "   [id " << f.ID << "]\n";
    }
    return o.str();
}
