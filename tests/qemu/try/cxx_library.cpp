// The C++ library's header-only parts on Vorn, and the containers whose few
// out-of-line steps the SDK supplies: a table of cases, each a few lines
// over one header, printed as "name: result" lines that the host's
// g++ build of this file prints the same. The last step reads past a
// vector's end with at(), which ends the program through the library's
// throw hook: the host's terminate message for std::out_of_range on stderr,
// abort's status 134.
#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Joins the numbers with commas and no trailing one. An empty s marks the first element, which
// works because to_string never returns an empty text; an empty vector gives an empty string.
std::string join(const std::vector<int>& v) {
    std::string s;
    for (int x : v) {
        if (!s.empty()) {
            s += ',';
        }
        s += std::to_string(x);
    }
    return s;
}

// The loop runs over an initializer_list with no container behind it, and the result is "123 sum
// 6".
std::string bracedList() {
    int sum = 0;
    std::string s;
    for (int x : {1, 2, 3}) {
        sum += x;
        s += std::to_string(x);
    }
    return s + " sum " + std::to_string(sum);
}

// Since 7 and 1000 share no factor, i * 7 % 1000 takes each value from 0 to 999 once, in mixed
// order. The 334 multiples of 3 stay and -1 goes in front, so the size is 335; the last value is
// 999 * 7 % 1000 = 993.
std::string vectorGrowth() {
    std::vector<int> v;
    for (int i = 0; i < 1000; ++i) {
        v.push_back(i * 7 % 1000);
    }
    // remove_if only moves the kept values forward and returns their new end; erase then cuts off
    // the leftover tail, without which the size would stay 1000.
    v.erase(std::remove_if(v.begin(), v.end(), [](int x) { return x % 3 != 0; }), v.end());
    v.insert(v.begin(), -1);
    return std::to_string(v.size()) + " first " + std::to_string(v[0]) + " last " +
           std::to_string(v.back());
}

std::string sortAndSearch() {
    std::vector<int> v{42, -7, 19, 0, 19, 3, 1000, -7};
    std::sort(v.begin(), v.end());
    // binary_search needs the ascending order made above, so it must run before the descending
    // sort.
    const bool found = std::binary_search(v.begin(), v.end(), 19);
    // unique drops only neighbouring duplicates, so it too relies on the sort: the pairs of -7 and
    // 19 shrink to one each, leaving six values.
    v.erase(std::unique(v.begin(), v.end()), v.end());
    std::stable_sort(v.begin(), v.end(), std::greater<int>());
    return join(v) + (found ? " found 19" : " no 19");
}

// The insert moves "world" to index 10, so sub becomes "WOR". Replacing 80 of the 100 characters
// by one leaves 21, and the comparison gives 0 because '>' sorts before 'a'.
std::string strings() {
    std::string s = "hello";
    s += ", world";
    s.insert(0, ">> ");
    const std::size_t at = s.find("world");
    std::string sub = s.substr(at, 3);
    std::transform(sub.begin(), sub.end(), sub.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::string longer(100, 'x');
    longer.replace(10, 80, "-");
    return s + " | " + sub + " | " + std::to_string(longer.size()) + " " +
           std::to_string(s.compare("a") > 0) + " " + std::to_string(std::stoi("-1234"));
}

// Counts its live objects, so a case can show that its smart pointers destroyed what they owned.
// Copying is deleted because a copy would run the destructor without having raised the count.
struct Node {
    explicit Node(int v) : value(v) { ++alive; }
    ~Node() { --alive; }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    int value;
    // Shared by the unique_ptr and shared_ptr cases: each prints a final count of 0 only if no
    // earlier case left a Node behind.
    static int alive;
};
int Node::alive = 0;

std::string uniquePointers() {
    std::vector<std::unique_ptr<Node>> nodes;
    for (int i = 0; i < 5; ++i) {
        nodes.push_back(std::make_unique<Node>(i * i));
    }
    // The move leaves a null pointer in slot 2, and the vector keeps its five slots. Erasing the
    // first slot then destroys Node 0, so four are alive: three in the vector and the taken one.
    std::unique_ptr<Node> taken = std::move(nodes[2]);
    nodes.erase(nodes.begin());
    const int during = Node::alive;
    // Read before reset destroys the Node; the value is 2 * 2 = 4.
    const int value = taken->value;
    taken.reset();
    nodes.clear();
    return "alive " + std::to_string(during) + " then " + std::to_string(Node::alive) + " value " +
           std::to_string(value);
}

// Sorted, the array is 1 2 3 5 7 9, and the last partial sum is the total, 27. The size comes from
// the type through tuple_size_v, not from the object.
std::string arrays() {
    std::array<int, 6> a{5, 3, 9, 1, 7, 2};
    std::sort(a.begin(), a.end());
    std::array<int, 6> b{};
    std::partial_sum(a.begin(), a.end(), b.begin());
    return std::to_string(a.front()) + ".." + std::to_string(a.back()) + " sums " +
           std::to_string(b[5]) + " size " + std::to_string(std::tuple_size_v<decltype(a)>);
}

std::optional<int> parseDigit(char c) {
    // The cast matters where char is signed: isdigit is undefined for negative values other than
    // EOF.
    if (std::isdigit(static_cast<unsigned char>(c))) {
        return c - '0';
    }
    return std::nullopt;
}

// Letters fall back to -1, giving "-1 1 -1 2 9". The closing value() would throw on an empty
// optional, so it is given a digit.
std::string optionals() {
    std::string s;
    for (char c : std::string_view("a1b2")) {
        s += std::to_string(parseDigit(c).value_or(-1)) + " ";
    }
    return s + std::to_string(parseDigit('9').value());
}

std::string tuplesAndFunctions() {
    auto [name, count, ratio] = std::make_tuple(std::string("t"), 3, 2);
    std::function<int(int)> twice = [](int x) { return 2 * x; };
    auto add = std::bind(std::plus<int>(), std::placeholders::_1, 10);
    std::pair<int, std::string> p{1, "one"};
    // count names an element of the tuple held by the structured binding, so it can be swapped
    // like a variable: count becomes 1 and p.first 3, and the line reads "t1 4 15 one3".
    std::swap(p.first, count);
    return name + std::to_string(count) + " " + std::to_string(twice(ratio)) + " " +
           std::to_string(add(5)) + " " + p.second + std::to_string(p.first);
}

std::string numerics() {
    std::vector<int> v(10);
    std::iota(v.begin(), v.end(), 1);
    const int sum = std::accumulate(v.begin(), v.end(), 0);
    // The 1L start value makes the accumulator a long; the first five numbers multiply to 120.
    const long product = std::accumulate(v.begin(), v.begin() + 5, 1L, std::multiplies<long>());
    std::vector<int> back;
    // Walking backwards from 10 to 1 meets the multiples of 4 as 8, then 4.
    std::copy_if(v.rbegin(), v.rend(), std::back_inserter(back), [](int x) { return x % 4 == 0; });
    return std::to_string(sum) + " " + std::to_string(product) + " " + join(back) + " gcd " +
           std::to_string(std::gcd(84, 36)) + " dist " +
           std::to_string(std::distance(v.begin(), std::find(v.begin(), v.end(), 7)));
}

// The set bits of x are 12 and 20 to 23: five ones, 12 trailing zeros and a width of 24. bit_ceil
// raises 100 to 128, and rotating 0x81 within 8 bits brings the top bit round to give 3.
std::string bits() {
    const std::uint32_t x = 0x00f0'1000;
    return std::to_string(std::popcount(x)) + " " + std::to_string(std::countr_zero(x)) + " " +
           std::to_string(std::bit_width(x)) + " " + std::to_string(std::bit_ceil(100u)) + " " +
           std::to_string(std::rotl(std::uint8_t{0x81}, 1)) + " " +
           std::to_string(std::bit_cast<std::uint32_t>(1.0f) == 0x3f80'0000u);
}

std::string limitsAndTraits() {
    // These three hold or fail while compiling, so a wrong trait stops the build instead of
    // changing the output.
    static_assert(std::is_same_v<std::make_unsigned_t<int>, unsigned>);
    static_assert(std::is_trivially_copyable_v<std::array<int, 3>>);
    static_assert(!std::is_copy_constructible_v<std::unique_ptr<int>>);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%d %u %" PRId64 " %zu %d %d %d",
                  std::numeric_limits<int>::min(), std::numeric_limits<unsigned>::max(), INT64_MAX,
                  sizeof(std::max_align_t), CHAR_BIT, std::numeric_limits<double>::digits,
                  DBL_MANT_DIG);
    return buf;
}

std::string cLayer() {
    char buf[32];
    std::strcpy(buf, "abc");
    std::strcat(buf, "def");
    // A successful strtol leaves errno as it was, so it is cleared here for the 0 printed below to
    // mean something. Parsing stops at the z and gives 0x7f = 127.
    errno = 0;
    const long v = std::strtol("0x7fz", nullptr, 16);
    assert(std::strlen(buf) == 6);
    int* p = new (std::nothrow) int(5);
    const int got = *p;
    delete p;
    // C division truncates toward zero, so -7 / 2 gives quotient -3 and remainder -1.
    const std::div_t d = std::div(-7, 2);
    // The number needs more than 32 bits, so a parse or absolute value narrowed to int would show.
    const std::intmax_t big = std::imaxabs(std::strtoimax("-9000000000", nullptr, 10));
    return std::string(buf) + " " + std::to_string(v) + " " + std::to_string(errno) + " " +
           std::to_string(got) + " " + std::to_string(std::abs(-3)) + " " + std::to_string(d.quot) +
           "r" + std::to_string(d.rem) + " " + std::to_string(std::strcoll("a", "b") < 0) + " " +
           std::to_string(big);
}

// No file and no input on Vorn; the host test runs with no file of that
// name and stdin at its end.
std::string noFiles() {
    errno = 0;
    const bool opened = std::fopen("/no/such/file", "r") != nullptr;
    // Saved at once, because later library calls such as getchar may change errno.
    const bool enoent = errno == ENOENT;
    return std::string(opened ? "opened" : "not opened") + (enoent ? " ENOENT" : " other error") +
           (std::getchar() == EOF ? " stdin at EOF" : " stdin has data");
}

// A small generator of its own, so that both builds draw the same numbers.
unsigned next(unsigned& state) {
    // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence depends only on the
    // seed.
    state = state * 1103515245u + 12345u;
    // Takes 15 bits from the upper half, giving 0 to 32767; the low bits of such a generator
    // repeat after short periods.
    return (state >> 16) & 0x7fff;
}

// Each round draws a key from 0 to 499, then a second number that erases in about one round of
// three and inserts otherwise. The two containers drift apart on purpose of the calls used: the
// map forgets a key's whole count, while the multiset loses one copy.
std::string mapsAndSets() {
    std::map<int, int> counts;
    std::multiset<int> all;
    unsigned state = 7;
    for (int i = 0; i < 3000; ++i) {
        const int key = static_cast<int>(next(state) % 500);
        if (next(state) % 3 == 0) {
            counts.erase(key);
            const auto it = all.find(key);
            if (it != all.end()) {
                // Erasing by iterator removes this one element; erasing by key would remove all
                // its equals.
                all.erase(it);
            }
        } else {
            ++counts[key];
            all.insert(key);
        }
    }
    long weighted = 0;
    for (const auto& [key, count] : counts) {
        // Multiplying the running value before each addition makes the result depend on the order
        // of the keys as well as on their counts; the modulus keeps it small.
        weighted = weighted * 31 % 1000003 + key * count;
    }
    std::string s = std::to_string(counts.size()) + " keys, " + std::to_string(all.size()) +
                    " in all, weighted " + std::to_string(weighted) + ", first " +
                    std::to_string(counts.begin()->first) + ", last " +
                    std::to_string(all.rbegin().operator*());
    const std::set<std::string> words{"pear", "apple", "fig", "apple"};
    for (auto it = words.rbegin(); it != words.rend(); ++it) {
        s += " " + *it;
    }
    // Dereferences without comparing to end(), so it relies on the fixed seed leaving a key of 250
    // or more.
    return s + " lower_bound(250) " + std::to_string(counts.lower_bound(250)->first);
}

std::string lists() {
    std::list<int> a{5, 1, 4};
    std::list<int> b{9, 2, 2, 7};
    a.push_front(8);
    // Relinks 2, 2, 7 from b in front of the 5, leaving b only its 9. a is now 8 2 2 7 5 1 4 and
    // ends, after the steps below, as 8 7 5 2 1.
    a.splice(std::next(a.begin()), b, std::next(b.begin()), b.end());
    a.sort();
    a.unique();
    a.reverse();
    a.remove(4);
    std::list<int> c;
    c.swap(b);
    std::string s;
    for (int x : a) {
        s += std::to_string(x) + " ";
    }
    return s + "| " + std::to_string(b.size()) + " " + std::to_string(c.size()) + " " +
           std::to_string(c.front());
}

std::string unorderedMaps() {
    std::unordered_map<std::string, int> words;
    const char* text[] = {"the", "cat", "and", "the", "hat", "and", "the", "bat"};
    for (int round = 0; round < 200; ++round) {
        for (const char* w : text) {
            // Each suffix from 0 to 49 comes up in 4 of the 200 rounds. Five different words make
            // 250 keys; "the" occurs three times per round, so "the1" counts 12.
            ++words[std::string(w) + std::to_string(round % 50)];
        }
    }
    // The map's iteration order is unspecified, so the pairs are copied and sorted to print the
    // same everywhere. The copy also keeps "the0" when the map erases it.
    std::vector<std::pair<std::string, int>> sorted(words.begin(), words.end());
    std::sort(sorted.begin(), sorted.end());
    words.erase("the0");
    return std::to_string(sorted.size()) + " words, " + sorted.front().first + "=" +
           std::to_string(sorted.front().second) + " " + sorted.back().first + "=" +
           std::to_string(sorted.back().second) + ", the0 " + std::to_string(words.count("the0")) +
           " the1 " + std::to_string(words.at("the1")) +
           (std::hash<std::string>()("cat") == std::hash<std::string_view>()("cat")
                ? ", hashes agree"
                : ", hashes differ");
}

// The weak_ptr does not add to the count, which is 2. The Node outlives a.reset() through b and
// dies with b.reset(), when w expires.
std::string sharedPointers() {
    auto a = std::make_shared<Node>(11);
    std::shared_ptr<Node> b = a;
    std::weak_ptr<Node> w = a;
    const long both = a.use_count();
    a.reset();
    const bool alive = !w.expired();
    b.reset();
    return "count " + std::to_string(both) + " alive " + std::to_string(alive) + " expired " +
           std::to_string(w.expired()) + " nodes " + std::to_string(Node::alive);
}

// <cmath> over the C library's math.h, and the reserve of an unordered
// container, which calls ceil.
std::string mathematics() {
    std::unordered_map<int, int> squares;
    squares.reserve(100);
    for (int i = 0; i < 10; ++i)
        squares[i] = i * i;
    char text[96];
    // floor(-2.5) is -3, where a bare cast to int would give -2. The size printed is 10, the
    // elements stored, whatever was reserved.
    std::snprintf(text, sizeof text, "%.6f %.6f %.3e %d %d %zu", std::sqrt(2.0), std::sin(1.0),
                  std::pow(10.0, -3.5), static_cast<int>(std::floor(-2.5)),
                  std::isnan(std::nan("")) ? 1 : 0, squares.size());
    return text;
}

// One output line: its label and the function that computes its text. The table's order is the
// order of the output.
struct Case {
    const char* name;
    std::string (*run)();
};

const Case cases[] = {
    {"braced list", bracedList},
    {"vector", vectorGrowth},
    {"sort", sortAndSearch},
    {"string", strings},
    {"unique_ptr", uniquePointers},
    {"array", arrays},
    {"optional", optionals},
    {"tuple/function", tuplesAndFunctions},
    {"numeric", numerics},
    {"bit", bits},
    {"limits", limitsAndTraits},
    {"c layer", cLayer},
    {"files", noFiles},
    {"map/set", mapsAndSets},
    {"list", lists},
    {"unordered_map", unorderedMaps},
    {"shared_ptr", sharedPointers},
    {"cmath", mathematics},
};

} // namespace

int main() {
    for (const Case& c : cases) {
        // The temporary string returned by run() lives until the full expression ends, so c_str()
        // stays valid throughout the printf.
        std::printf("%s: %s\n", c.name, c.run().c_str());
    }
    // abort need not write out buffered output, so the case lines are flushed before the throw
    // below.
    std::fflush(stdout);
    std::vector<int> three{1, 2, 3};
    // Valid indexes are 0 to 2, and nothing catches the exception, so main does not return a value
    // here.
    return three.at(3);
}
