// The node steps std::list calls out of line (bits/stl_list.h declares
// them; the C++ library's binary would define them). A list is a ring
// through its header node, which an empty list's links point back at.
#include <list>

namespace std::__detail {

// Links this node in before position.
void _List_node_base::_M_hook(_List_node_base* const position) noexcept {
    _M_next = position;
    _M_prev = position->_M_prev;
    position->_M_prev->_M_next = this;
    position->_M_prev = this;
}

void _List_node_base::_M_unhook() noexcept {
    _M_prev->_M_next = _M_next;
    _M_next->_M_prev = _M_prev;
}

// Moves [first, last) from wherever it is to before this node.
void _List_node_base::_M_transfer(_List_node_base* const first,
                                  _List_node_base* const last) noexcept {
    if (this == last) {
        return;
    }
    _List_node_base* const before_first = first->_M_prev;
    _List_node_base* const range_last = last->_M_prev;
    _List_node_base* const before_this = _M_prev;
    before_first->_M_next = last;
    last->_M_prev = before_first;
    before_this->_M_next = first;
    first->_M_prev = before_this;
    range_last->_M_next = this;
    _M_prev = range_last;
}

// Reverses the ring this header holds: every node's links swap.
void _List_node_base::_M_reverse() noexcept {
    _List_node_base* node = this;
    do {
        _List_node_base* const next = node->_M_next;
        node->_M_next = node->_M_prev;
        node->_M_prev = next;
        node = next;
    } while (node != this);
}

// Swaps the contents of the lists with the headers x and y.
void _List_node_base::swap(_List_node_base& x, _List_node_base& y) noexcept {
    _List_node_base* const x_next = x._M_next;
    _List_node_base* const x_prev = x._M_prev;
    const bool x_empty = x_next == &x;
    const bool y_empty = y._M_next == &y;
    if (y_empty) {
        x._M_next = x._M_prev = &x;
    } else {
        x._M_next = y._M_next;
        x._M_prev = y._M_prev;
        x._M_next->_M_prev = x._M_prev->_M_next = &x;
    }
    if (x_empty) {
        y._M_next = y._M_prev = &y;
    } else {
        y._M_next = x_next;
        y._M_prev = x_prev;
        y._M_next->_M_prev = y._M_prev->_M_next = &y;
    }
}

} // namespace std::__detail
