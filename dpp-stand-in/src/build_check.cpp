/*
 * Answers whether a program's build type may use this library: universal passes either way,
 * another type only when it equals the one NDEBUG selects here.
 */
#include <dpp/build_check.h>

namespace dpp {

template <build_type Type>
bool validate_configuration()
{
#ifdef NDEBUG
    constexpr build_type library = build_type::release;
#else
    constexpr build_type library = build_type::debug;
#endif
    return Type == build_type::universal || Type == library;
}

template bool validate_configuration<build_type::universal>();

} // namespace dpp
