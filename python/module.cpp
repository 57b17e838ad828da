// Entry point of the extension module: creates the classes in registration order
// and sets the module's two attributes.
#include "python/bindings.hpp"

PYBIND11_MODULE(molvex_base, module) {
    molvex::bind_confpool(module);
    molvex::bind_molproxy(module);
    molvex::bind_iteration(module);
    module.attr("address_leaks_enabled") = false;
    module.attr("vorpa_enabled") = true;
}
