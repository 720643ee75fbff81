// The commands of the zlb tool. Each returns the exit status (0 success, 1 failure) and
// raises zlbcli::Failure or zlb::Exception for a failure that ends it.
#pragma once

#include <string>
#include <vector>

namespace zlbcli {

struct TCommonOptions {
    std::string archive;
    bool quiet = false;
};

struct TExtractOptions : TCommonOptions {
    std::vector<std::string> names;
    std::string folder = ".";
    bool paths = false, check = false, overwrite = false, skipExisting = false;
};

struct TAddOptions : TCommonOptions {
    std::vector<std::string> paths;
    std::string level = "default";
    bool savePaths = false, recurse = false;
};

int ListCommand(const TCommonOptions& options, bool json);
int ExtractCommand(const TExtractOptions& options);
int CatCommand(const TCommonOptions& options, const std::string& name);
int TestCommand(const TCommonOptions& options);
int AddCommand(const TAddOptions& options, bool create);
int UpdateCommand(const TAddOptions& options);
int DeleteCommand(const TCommonOptions& options, const std::vector<std::string>& names);
int RenameCommand(const TCommonOptions& options, const std::string& original, const std::string& renamed);

} // namespace zlbcli
