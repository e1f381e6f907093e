// rb_tree.hpp: the red-black tree steps of std::map and std::set, whose
// headers leave them to the C++ library's binary (cxx_tree.cpp defines them
// over these). A template over the node type, so that the host tests run the
// same code over nodes of their own: a Node has _M_color, _M_parent,
// _M_left and _M_right, and Red and Black are its two colours.
//
// The tree hangs off a header node: header._M_parent is the root (null in
// an empty tree), _M_left the leftmost node and _M_right the rightmost (the
// header itself when empty), the root's parent is the header, and the header
// is red, which tells it from the root when climbing (the root is black).
#pragma once

namespace rbtree {

template <typename Node>
Node* minimum(Node* x) {
    while (x->_M_left != nullptr) {
        x = x->_M_left;
    }
    return x;
}

template <typename Node>
Node* maximum(Node* x) {
    while (x->_M_right != nullptr) {
        x = x->_M_right;
    }
    return x;
}

// The next node in order; the header after the rightmost.
template <typename Node>
Node* increment(Node* x) {
    if (x->_M_right != nullptr) {
        return minimum(x->_M_right);
    }
    Node* y = x->_M_parent;
    while (x == y->_M_right) {
        x = y;
        y = y->_M_parent;
    }
    // Climbing from the rightmost when it is the root ends with x the header
    // and y the root, whose right is not the header: x is the answer then.
    return x->_M_right != y ? y : x;
}

// The node before x in order; the rightmost before the header.
template <typename Node, auto Red>
Node* decrement(Node* x) {
    if (x->_M_color == Red && x->_M_parent->_M_parent == x) {
        return x->_M_right; // x is the header
    }
    if (x->_M_left != nullptr) {
        return maximum(x->_M_left);
    }
    Node* y = x->_M_parent;
    while (x == y->_M_left) {
        x = y;
        y = y->_M_parent;
    }
    return y;
}

// The two sides of a node, as its pointer members: each step below is
// written once for the Near side and runs for both, the other with the
// sides swapped.
template <typename Node>
using Side = Node* Node::*;

// Turns x down to its Near side: its Far child takes its place.
template <typename Node, Side<Node> Near, Side<Node> Far>
void rotate(Node* x, Node*& root) {
    Node* const y = x->*Far;
    x->*Far = y->*Near;
    if (y->*Near != nullptr) {
        (y->*Near)->_M_parent = x;
    }
    y->_M_parent = x->_M_parent;
    if (x == root) {
        root = y;
    } else if (x == x->_M_parent->*Near) {
        x->_M_parent->*Near = y;
    } else {
        x->_M_parent->*Far = y;
    }
    y->*Near = x;
    x->_M_parent = y;
}

template <typename Node>
bool isRed(const Node* x, decltype(x->_M_color) red) {
    return x != nullptr && x->_M_color == red;
}

// One step up from the red node x whose red parent is its grandparent's
// Near child; answers where to go on from.
template <typename Node, auto Red, auto Black, Side<Node> Near, Side<Node> Far>
Node* insertStep(Node* x, Node*& root) {
    Node* const grand = x->_M_parent->_M_parent;
    Node* const uncle = grand->*Far;
    if (isRed(uncle, Red)) {
        x->_M_parent->_M_color = Black;
        uncle->_M_color = Black;
        grand->_M_color = Red;
        return grand;
    }
    if (x == x->_M_parent->*Far) {
        x = x->_M_parent;
        rotate<Node, Near, Far>(x, root);
    }
    x->_M_parent->_M_color = Black;
    grand->_M_color = Red;
    rotate<Node, Far, Near>(grand, root);
    return x;
}

// Links the new node x as parent p's left (left) or right child, keeps the
// header's leftmost and rightmost, and restores the colours: no red node has
// a red child, and every path from a node down to a leaf passes as many
// black nodes.
template <typename Node, auto Red, auto Black>
void insertAndRebalance(bool left, Node* x, Node* p, Node& header) {
    x->_M_parent = p;
    x->_M_left = nullptr;
    x->_M_right = nullptr;
    x->_M_color = Red;
    if (left) {
        p->_M_left = x; // the header's leftmost too when p is the header
        if (p == &header) {
            header._M_parent = x;
            header._M_right = x;
        } else if (p == header._M_left) {
            header._M_left = x;
        }
    } else {
        p->_M_right = x;
        if (p == header._M_right) {
            header._M_right = x;
        }
    }

    Node*& root = header._M_parent;
    while (x != root && x->_M_parent->_M_color == Red) {
        if (x->_M_parent == x->_M_parent->_M_parent->_M_left) {
            x = insertStep<Node, Red, Black, &Node::_M_left, &Node::_M_right>(x, root);
        } else {
            x = insertStep<Node, Red, Black, &Node::_M_right, &Node::_M_left>(x, root);
        }
    }
    root->_M_color = Black;
}

// One step of restoring the black count after an erasure: x (maybe null),
// xParent's Near child, is one black short. Either moves the shortfall up
// to xParent (false) or ends it (true).
template <typename Node, auto Red, auto Black, Side<Node> Near, Side<Node> Far>
bool eraseStep(Node*& x, Node*& xParent, Node*& root) {
    Node* w = xParent->*Far;
    if (w->_M_color == Red) {
        w->_M_color = Black;
        xParent->_M_color = Red;
        rotate<Node, Near, Far>(xParent, root);
        w = xParent->*Far;
    }
    if (!isRed(w->*Near, Red) && !isRed(w->*Far, Red)) {
        w->_M_color = Red;
        x = xParent;
        xParent = xParent->_M_parent;
        return false;
    }
    if (!isRed(w->*Far, Red)) {
        (w->*Near)->_M_color = Black;
        w->_M_color = Red;
        rotate<Node, Far, Near>(w, root);
        w = xParent->*Far;
    }
    w->_M_color = xParent->_M_color;
    xParent->_M_color = Black;
    if (w->*Far != nullptr) {
        (w->*Far)->_M_color = Black;
    }
    rotate<Node, Near, Far>(xParent, root);
    return true;
}

// Unlinks z from the tree (keeping the header's leftmost and rightmost) and
// restores the colours; returns z, for the caller to destroy.
template <typename Node, auto Red, auto Black>
Node* rebalanceForErase(Node* z, Node& header) {
    Node*& root = header._M_parent;
    Node* y = z;       // the node that leaves its place: z, or z's successor
    Node* x = nullptr; // the child that takes y's place (may be null)
    Node* xParent = nullptr;
    if (y->_M_left == nullptr) {
        x = y->_M_right;
    } else if (y->_M_right == nullptr) {
        x = y->_M_left;
    } else {
        y = minimum(y->_M_right);
        x = y->_M_right;
    }

    if (y != z) {
        // z has two children: its successor y takes z's place and colour.
        z->_M_left->_M_parent = y;
        y->_M_left = z->_M_left;
        if (y != z->_M_right) {
            xParent = y->_M_parent;
            if (x != nullptr) {
                x->_M_parent = y->_M_parent;
            }
            y->_M_parent->_M_left = x;
            y->_M_right = z->_M_right;
            z->_M_right->_M_parent = y;
        } else {
            xParent = y;
        }
        if (root == z) {
            root = y;
        } else if (z->_M_parent->_M_left == z) {
            z->_M_parent->_M_left = y;
        } else {
            z->_M_parent->_M_right = y;
        }
        y->_M_parent = z->_M_parent;
        const auto colour = y->_M_color;
        y->_M_color = z->_M_color;
        z->_M_color = colour;
        y = z; // y is now the node removed, with the colour that left
    } else {
        xParent = y->_M_parent;
        if (x != nullptr) {
            x->_M_parent = y->_M_parent;
        }
        if (root == z) {
            root = x;
        } else if (z->_M_parent->_M_left == z) {
            z->_M_parent->_M_left = x;
        } else {
            z->_M_parent->_M_right = x;
        }
        if (header._M_left == z) {
            header._M_left = z->_M_right == nullptr ? z->_M_parent : minimum(x);
        }
        if (header._M_right == z) {
            header._M_right = z->_M_left == nullptr ? z->_M_parent : maximum(x);
        }
    }

    if (y->_M_color == Red) {
        return y;
    }
    // A black node left: x's side is one black short until it is fixed.
    while (x != root && !isRed(x, Red)) {
        const bool done =
            x == xParent->_M_left
                ? eraseStep<Node, Red, Black, &Node::_M_left, &Node::_M_right>(x, xParent, root)
                : eraseStep<Node, Red, Black, &Node::_M_right, &Node::_M_left>(x, xParent, root);
        if (done) {
            break;
        }
    }
    if (x != nullptr) {
        x->_M_color = Black;
    }
    return y;
}

// The black nodes from node up to root, both included.
template <typename Node, auto Black>
unsigned blackCount(const Node* node, const Node* root) {
    unsigned count = 0;
    for (; node != nullptr; node = node->_M_parent) {
        if (node->_M_color == Black) {
            ++count;
        }
        if (node == root) {
            break;
        }
    }
    return count;
}

} // namespace rbtree
