// std::make_shared's tag test, which bits/shared_ptr_base.h declares and the
// C++ library's binary would define: without RTTI, the tag's type_info is a
// placeholder object, known by its address.
#include <memory>

namespace std {

bool _Sp_make_shared_tag::_S_eq(const type_info& ti) noexcept { return &ti == &_S_ti(); }

} // namespace std
