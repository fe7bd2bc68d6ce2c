#pragma once

namespace dpp {

enum class build_type {
    universal = 0,
    debug = 1,
    release = 2,
};

// Whether a program built as Type may use this library. Defined in the
// library, which instantiates it for build_type::universal.
template <build_type Type>
bool validate_configuration();

extern template bool validate_configuration<build_type::universal>();

// Every program that includes the header runs the check during its static
// initialisation.
inline const bool is_valid_config = validate_configuration<build_type::universal>();

} // namespace dpp
