// The tree steps std::map, std::set and their multi forms call out of line
// (bits/stl_tree.h declares them; the C++ library's binary would define
// them), over rb_tree.hpp.
#include <map>

#include "rb_tree.hpp"

namespace std {

namespace {
using Node = _Rb_tree_node_base;
} // namespace

Node* _Rb_tree_increment(Node* x) throw() { return rbtree::increment(x); }

const Node* _Rb_tree_increment(const Node* x) throw() {
    return rbtree::increment(const_cast<Node*>(x));
}

Node* _Rb_tree_decrement(Node* x) throw() { return rbtree::decrement<Node, _S_red>(x); }

const Node* _Rb_tree_decrement(const Node* x) throw() {
    return rbtree::decrement<Node, _S_red>(const_cast<Node*>(x));
}

void _Rb_tree_insert_and_rebalance(const bool left, Node* x, Node* p, Node& header) throw() {
    rbtree::insertAndRebalance<Node, _S_red, _S_black>(left, x, p, header);
}

Node* _Rb_tree_rebalance_for_erase(Node* const z, Node& header) throw() {
    return rbtree::rebalanceForErase<Node, _S_red, _S_black>(z, header);
}

unsigned int _Rb_tree_black_count(const Node* node, const Node* root) throw() {
    return rbtree::blackCount<Node, _S_black>(node, root);
}

} // namespace std
