// A C++ main that ends without return: its status is 0 with both compilers.
#include <cstdio>
#include <string>
#include <vector>

int main() {
    std::vector<std::string> words{"no", "return"};
    std::printf("%s %s\n", words[0].c_str(), words[1].c_str());
}
