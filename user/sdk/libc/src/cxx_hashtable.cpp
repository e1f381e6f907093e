// What std::unordered_map and std::unordered_set call out of line
// (bits/hashtable_policy.h and bits/functional_hash.h declare them; the C++
// library's binary would define them): the prime bucket policy, and the byte
// hash behind std::hash of strings and string views.
#include <unordered_map>

namespace {

bool isPrime(std::size_t n) {
    if (n < 2) {
        return false;
    }
    for (std::size_t d = 2; d <= n / d; ++d) {
        if (n % d == 0) {
            return false;
        }
    }
    return true;
}

// std::hash's answer for a run of bytes: each byte xored in, then multiplied
// by 0x100000001b3, from 0xcbf29ce484222325 xored with the caller's seed.
std::size_t fnv1a(const void* ptr, std::size_t len, std::size_t seed) {
    const auto* p = static_cast<const unsigned char*>(ptr);
    std::size_t h = 0xcbf29ce484222325ull ^ seed;
    for (std::size_t i = 0; i < len; ++i) {
        h = (h ^ p[i]) * 0x100000001b3ull;
    }
    return h;
}

// floor of a count, which is never negative: the conversion truncates (and
// needs no math library).
std::size_t floorOf(double count) { return static_cast<std::size_t>(count); }

} // namespace

namespace std {

size_t _Hash_bytes(const void* ptr, size_t len, size_t seed) { return fnv1a(ptr, len, seed); }
size_t _Fnv_hash_bytes(const void* ptr, size_t len, size_t seed) { return fnv1a(ptr, len, seed); }

namespace __detail {

// The least prime of at least n buckets (1 for n 0: the container's own
// single bucket, and nothing allocated yet), and the element count that
// calls for the next growth.
size_t _Prime_rehash_policy::_M_next_bkt(size_t n) const {
    if (n == 0) {
        return 1;
    }
    size_t p = n < 2 ? 2 : n;
    while (!isPrime(p)) {
        if (p == static_cast<size_t>(-1)) {
            _M_next_resize = static_cast<size_t>(-1);
            return n;
        }
        ++p;
    }
    _M_next_resize = floorOf(p * static_cast<double>(_M_max_load_factor));
    return p;
}

// Whether n_ins more elements beside n_elt need more than n_bkt buckets, and
// how many then: at least the load factor asks for, at least twice as many.
pair<bool, size_t> _Prime_rehash_policy::_M_need_rehash(size_t n_bkt, size_t n_elt,
                                                        size_t n_ins) const {
    if (n_elt + n_ins <= _M_next_resize) {
        return {false, 0};
    }
    const double min_bkts = static_cast<double>(n_elt + n_ins) / _M_max_load_factor;
    if (min_bkts >= static_cast<double>(n_bkt)) {
        const size_t wanted = floorOf(min_bkts) + 1;
        return {true,
                _M_next_bkt(wanted > n_bkt * _S_growth_factor ? wanted : n_bkt * _S_growth_factor)};
    }
    _M_next_resize = floorOf(n_bkt * static_cast<double>(_M_max_load_factor));
    return {false, 0};
}

} // namespace __detail
} // namespace std
