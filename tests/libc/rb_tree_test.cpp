// The red-black tree steps behind std::map and std::set (rb_tree.hpp), over
// nodes of the test's own: after every insertion and erasure the tree holds
// the red-black invariants, its header knows the leftmost and rightmost
// node, and walking it forwards and backwards gives a model multiset's
// order.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "rb_tree.hpp"

namespace {

// Applies the same keys to a red-black tree and to a std::multiset and compares the two as they
// change. Tree owns the nodes and searches by key itself, while the rbtree functions link,
// recolour and unlink, updating the header they are handed. That header is both the root's parent
// and the end of a walk, so an empty tree is a header without a parent link. check() looks at
// colours and parent links first, because its later walks follow those links and could run astray
// on broken ones.
enum Colour { Red, Black };

struct Node {
    Colour _M_color;
    Node* _M_parent;
    Node* _M_left;
    Node* _M_right;
    int key;
};

class Tree {
  public:
    Tree() : header_{Red, nullptr, &header_, &header_, 0} {}
    ~Tree() {
        // The root is read afresh on each turn, since an erasure may put another node there; the
        // loop ends when the last erasure clears the link.
        while (header_._M_parent != nullptr) {
            erase(header_._M_parent);
        }
    }
    // The header of an empty tree points at itself and the root points back at it, so a
    // member-wise copy would hold links into the other object.
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // Inserts after the equal keys, as std::multiset does.
    void insert(int key) {
        // In an empty tree the loop does not run, and parent is still the header when the node is
        // linked.
        Node* parent = &header_;
        for (Node* x = header_._M_parent; x != nullptr;) {
            parent = x;
            x = key < x->key ? x->_M_left : x->_M_right;
        }
        // The last comparison of the descent is made again to learn which side was empty. A first
        // node counts as a left child of the header.
        const bool left = parent == &header_ || key < parent->key;
        Node* n = new Node{Black, nullptr, nullptr, nullptr, key};
        rbtree::insertAndRebalance<Node, Red, Black>(left, n, parent, header_);
    }

    Node* find(int key) {
        for (Node* x = header_._M_parent; x != nullptr;) {
            // Among equal keys this is the one nearest the root, not necessarily the first in
            // order. The model holds bare ints, so removing either copy leaves the same sequence.
            if (key == x->key) {
                return x;
            }
            x = key < x->key ? x->_M_left : x->_M_right;
        }
        return nullptr;
    }

    // The node must be in this tree. What is deleted is the pointer the call returns, once the
    // node is out of the links.
    void erase(Node* n) { delete rbtree::rebalanceForErase<Node, Red, Black>(n, header_); }

    // Every invariant, and the keys in order both ways; "" when all hold.
    std::string check(const std::multiset<int>& model) {
        const Node* root = header_._M_parent;
        if (header_._M_color != Red) {
            return "the header is not red";
        }
        if (root == nullptr) {
            return header_._M_left == &header_ && header_._M_right == &header_
                       ? ""
                       : "an empty tree's header does not point at itself";
        }
        // Root and header are each other's parent, so their colours tell them apart: black for the
        // root, red for the header.
        if (root->_M_color != Black || root->_M_parent != &header_) {
            return "the root is not black or not the header's child";
        }
        std::string fault;
        // The height itself is not needed here; the call is made for what it writes to fault.
        blackHeight(root, fault);
        if (!fault.empty()) {
            return fault;
        }
        if (header_._M_left != rbtree::minimum(header_._M_parent) ||
            header_._M_right != rbtree::maximum(header_._M_parent)) {
            return "the header's leftmost or rightmost is wrong";
        }
        std::vector<int> forward;
        for (Node* x = header_._M_left; x != &header_; x = rbtree::increment(x)) {
            forward.push_back(x->key);
        }
        // With both ends given for both ranges, std::equal also compares the lengths, so a lost or
        // repeated node shows up.
        if (!std::equal(forward.begin(), forward.end(), model.begin(), model.end())) {
            return "walking forwards is not the model's order";
        }
        std::vector<int> backward;
        // Stepping back from the header gives the largest node, and the leftmost is never stepped
        // back from. With keys 1, 2, 3 the walk is 3, 2, 1, then the header.
        for (Node* x = rbtree::decrement<Node, Red>(&header_); x != &header_;
             x = x == header_._M_left ? &header_ : rbtree::decrement<Node, Red>(x)) {
            backward.push_back(x->key);
        }
        if (!std::equal(backward.begin(), backward.end(), model.rbegin(), model.rend())) {
            return "walking backwards is not the model's order";
        }
        const Node* leaf = header_._M_left;
        // The leftmost node has no left child and the rightmost no right child, so both lie at the
        // end of a path from the root and must count the same black nodes.
        const unsigned height = rbtree::blackCount<Node, Black>(leaf, root);
        if (height != rbtree::blackCount<Node, Black>(header_._M_right, root)) {
            return "blackCount differs between the leftmost and the rightmost";
        }
        return "";
    }

  private:
    // The black nodes on every path from x down to a leaf; fault says where
    // a path or a link breaks the rules.
    static int blackHeight(const Node* x, std::string& fault) {
        // An empty link counts as one black leaf. A node with a single black child then sees 1 on
        // one side and 2 on the other, which is a fault.
        if (x == nullptr) {
            return 1;
        }
        for (const Node* child : {x->_M_left, x->_M_right}) {
            if (child == nullptr) {
                continue;
            }
            if (child->_M_parent != x) {
                fault = "a child's parent link is wrong";
            }
            if (x->_M_color == Red && child->_M_color == Red) {
                fault = "a red node has a red child";
            }
        }
        // Equal keys may stand on either side, because a rotation can turn an equal parent into a
        // left child. Just the direct children are compared; a key misplaced further down shows in
        // the walks.
        if ((x->_M_left != nullptr && x->_M_left->key > x->key) ||
            (x->_M_right != nullptr && x->_M_right->key < x->key)) {
            fault = "the keys are out of order";
        }
        const int left = blackHeight(x->_M_left, fault);
        const int right = blackHeight(x->_M_right, fault);
        if (left != right) {
            fault = "two paths pass different numbers of black nodes";
        }
        return left + (x->_M_color == Black ? 1 : 0);
    }

    Node header_;
};

TEST(RbTree, InvariantsHoldThroughInsertionsAndErasures) {
    struct Case {
        const char* name;
        int keys; // keys are drawn from [0, keys)
        int operations;
        int erase_percent;
    } const cases[] = {
        {"growing, few duplicates", 100000, 3000, 20},
        {"many duplicates", 20, 3000, 45},
        {"shrinking to empty and back", 500, 4000, 60},
    };
    for (const Case& c : cases) {
        std::mt19937 rng(12345);
        Tree tree;
        std::multiset<int> model;
        for (int i = 0; i < c.operations; ++i) {
            const int key = static_cast<int>(rng() % static_cast<unsigned>(c.keys));
            if (static_cast<int>(rng() % 100) < c.erase_percent && !model.empty()) {
                // Takes the smallest key not below the drawn one and wraps round to the smallest
                // of all: from {5, 9}, 7 picks 9 and 10 picks 5. The victim is thus a key the
                // model holds.
                auto it = model.lower_bound(key);
                if (it == model.end()) {
                    it = model.begin();
                }
                const int victim = *it;
                tree.erase(tree.find(victim));
                // Erasing through an iterator removes one copy; erasing by value would remove all
                // the duplicates.
                model.erase(model.find(victim));
            } else {
                tree.insert(key);
                model.insert(key);
            }
            const std::string fault = tree.check(model);
            ASSERT_EQ(fault, "") << c.name << ", operation " << i;
        }
    }
}

TEST(RbTree, SortedRunsBothWays) {
    for (bool ascending : {true, false}) {
        Tree tree;
        std::multiset<int> model;
        for (int i = 0; i < 1000; ++i) {
            // Ascending keys land at the right end, descending ones (1000 down to 1) at the left,
            // so rebalancing is pushed from one side.
            const int key = ascending ? i : 1000 - i;
            tree.insert(key);
            model.insert(key);
        }
        ASSERT_EQ(tree.check(model), "") << (ascending ? "ascending" : "descending");
        // Takes out every second key in the order of insertion, leaving 500 nodes for the
        // destructor.
        for (int i = 0; i < 1000; i += 2) {
            const int key = ascending ? i : 1000 - i;
            tree.erase(tree.find(key));
            model.erase(model.find(key));
            ASSERT_EQ(tree.check(model), "") << "erasing " << key;
        }
    }
}

} // namespace
