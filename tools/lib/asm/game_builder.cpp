#include "asm/game_builder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "include/file_lookup.h"
#include "kvbin/text_cp932.h"
#include "pack/pack_writer.h"
#include "resources/file_locate.h"

namespace fs = std::filesystem;

namespace {

bool ReadWhole(const fs::path& p, std::string& out)
{
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string Relative(const fs::path& p, const fs::path& base)
{
    return fs::relative(p, base).generic_string();
}

// Whether path is folder or lies below it, links and "." and ".." resolved
// (as far as the path exists).
bool WithinFolder(const fs::path& path, const fs::path& folder)
{
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    if (!ec) p = fs::weakly_canonical(p, ec);
    fs::path f = ec ? fs::path() : fs::absolute(folder, ec);
    if (!ec) f = fs::weakly_canonical(f, ec);
    if (ec) return false;
    auto pi = p.begin(), fi = f.begin();
    for (; fi != f.end(); ++fi, ++pi) {
        if (fi->empty() && std::next(fi) == f.end()) break;   // a trailing separator
        if (pi == p.end() || *pi != *fi) return false;
    }
    return true;
}

}  // namespace

std::string PackEntryName(const std::string& utf8RelativePath)
{
    std::string name = Utf8ToCp932Lossy(utf8RelativePath);
    for (size_t i = 0; i < name.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(name[i]);
        if (((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && i + 1 < name.size()) {
            ++i;
            continue;
        }
        if (b == '/') name[i] = '\\';
        else if (b >= 'A' && b <= 'Z') name[i] = static_cast<char>(b + 32);
    }
    return name;
}

namespace {

// The lookup name of a file of the game: a packed file by its pack name (a
// kcg image under its ".png" name: image lookups never try ".kcg"), a plain
// file beside the pack by its path in the same form.
std::string GameFileName(const fs::path& file, const fs::path& base, bool packed)
{
    std::string name = PackEntryName(Relative(file, base));
    if (packed && EndsWithNoCase(name.c_str(), ".kcg") != 0) name.replace(name.size() - 4, 4, ".png");
    return name;
}

}  // namespace

// A warning only: the runtime shows a missing image as a dot and leaves a
// missing sound silent.
void WarnMissingResources(const AsmProgram& program, const std::set<std::string>& gameFiles,
                          std::vector<AsmDiagnostic>& diags)
{
    for (const AsmResourceUse& use : program.mResourceUses) {
        char names[kMaxResourceCandidates][kLookupNameBytes];
        const uint8_t kind = use.mSound ? LookupSound : LookupImage;
        const int32_t count = ResourceCandidateNames(
            use.mName.c_str(), kind, use.mSound ? program.mSettings.mSoundOrder : program.mSettings.mImageOrder, names);
        bool found = false;
        std::string tried;
        for (int32_t i = 0; i < count && !found; ++i) {
            found = gameFiles.count(names[i]) != 0;
            tried += std::string(i > 0 ? ", " : "") + Cp932ToUtf8Lossy(names[i]);
        }
        if (found) continue;
        AsmDiagnostic d;
        d.mFile = use.mFile;
        d.mLine = use.mLine;
        d.mWarning = true;
        d.mMessage = std::string("no file of the game is the ") + (use.mSound ? "sound" : "image") + " \"" +
                     Cp932ToUtf8Lossy(use.mName) + "\"" + (tried.empty() ? std::string() : " (tried " + tried + ")");
        diags.push_back(d);
    }
}

namespace {

// Reads and assembles a source folder; dataFiles receives the game's own
// files (below files/), sorted, and looseFiles those below loose/.
bool AssembleSourceFolder(const std::string& sourceDir, AsmProgram& program, std::vector<fs::path>& dataFiles,
                          std::vector<fs::path>& looseFiles, std::vector<AsmDiagnostic>& diags)
{
    const fs::path src(sourceDir);
    const fs::path settingsPath = src / "project.kvp";
    std::error_code ec;
    if (!fs::is_directory(src, ec)) {
        diags.push_back({sourceDir, 0, "not a folder"});
        return false;
    }

    std::string settingsText;
    if (!fs::exists(settingsPath, ec)) {
        diags.push_back({settingsPath.string(), 0,
                         "missing: a source folder holds its project settings in project.kvp (see tools/README.md)"});
        return false;
    }
    if (!ReadWhole(settingsPath, settingsText)) {
        diags.push_back({settingsPath.string(), 0, "cannot be read"});
        return false;
    }
    bool ok = ParseProjectSettings(settingsText, "project.kvp", program.mSettings, diags);

    std::vector<AsmSourceFile> scripts;
    for (auto it = fs::recursive_directory_iterator(src, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string rel = Relative(it->path(), src);
        if (rel.rfind("files/", 0) == 0) {
            dataFiles.push_back(it->path());
        } else if (rel.rfind("loose/", 0) == 0) {
            looseFiles.push_back(it->path());
        } else if (it->path().extension() == ".kvs") {
            AsmSourceFile f;
            f.mPath = rel;
            if (!ReadWhole(it->path(), f.mText)) {
                diags.push_back({rel, 0, "cannot be read"});
                ok = false;
            }
            scripts.push_back(f);
        }
    }
    if (ec) {
        diags.push_back({sourceDir, 0, "cannot be listed: " + ec.message()});
        return false;
    }
    std::sort(scripts.begin(), scripts.end(), [](const AsmSourceFile& a, const AsmSourceFile& b) { return a.mPath < b.mPath; });
    std::sort(dataFiles.begin(), dataFiles.end());
    if (scripts.empty()) {
        diags.push_back({sourceDir, 0, "no script files (*.kvs)"});
        return false;
    }
    return AssembleScripts(scripts, program, diags) && ok;
}

// The lookup names of the files below files/ and loose/ and of the further
// folders' files.
std::set<std::string> GameFileNames(const fs::path& src, const std::vector<fs::path>& dataFiles,
                                    const std::vector<fs::path>& looseFiles,
                                    const std::vector<std::pair<fs::path, fs::path>>& extraFiles)
{
    std::set<std::string> names;
    for (const fs::path& p : dataFiles) names.insert(GameFileName(p, src / "files", true));
    for (const fs::path& p : looseFiles) names.insert(GameFileName(p, src / "loose", false));
    for (const auto& [p, base] : extraFiles) names.insert(GameFileName(p, base, true));
    return names;
}

}  // namespace

bool CompileSourceFolder(const std::string& sourceDir, std::vector<std::pair<std::string, std::vector<uint8_t>>>& kvbin,
                         std::vector<AsmDiagnostic>& diags)
{
    AsmProgram program;
    std::vector<fs::path> dataFiles, looseFiles;
    if (!AssembleSourceFolder(sourceDir, program, dataFiles, looseFiles, diags)) return false;
    // In development mode the runtime reads the game's files from files/,
    // its data folder.
    WarnMissingResources(program, GameFileNames(fs::path(sourceDir), dataFiles, {}, {}), diags);
    kvbin = BuildKvbinFiles(program);
    return true;
}

bool BuildGameFolder(const std::string& sourceDir, const std::string& gameDir, const GameBuildOptions& options,
                     std::vector<AsmDiagnostic>& diags)
{
    const fs::path src(sourceDir);
    std::error_code ec;
    // The game folder is written: inside the source folder its pack and
    // copies would mix with the author's files (and be read as source by the
    // next build).
    if (WithinFolder(fs::path(gameDir), src)) {
        diags.push_back({gameDir, 0,
                         "the game folder is the source folder or lies inside it: give a game folder outside " +
                             sourceDir});
        return false;
    }
    AsmProgram program;
    std::vector<fs::path> dataFiles, looseFiles;
    if (!AssembleSourceFolder(sourceDir, program, dataFiles, looseFiles, diags)) return false;
    std::vector<std::pair<fs::path, fs::path>> extraFiles;  // file, its folder
    for (const std::string& dir : options.mExtraFileDirs) {
        for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_regular_file()) extraFiles.emplace_back(it->path(), fs::path(dir));
        }
        if (ec) {
            diags.push_back({dir, 0, "cannot be listed: " + ec.message()});
            return false;
        }
    }
    std::sort(extraFiles.begin(), extraFiles.end());
    WarnMissingResources(program, GameFileNames(src, dataFiles, looseFiles, extraFiles), diags);

    const fs::path out(gameDir);
    fs::create_directories(out, ec);
    if (ec) {
        diags.push_back({gameDir, 0, "cannot be created: " + ec.message()});
        return false;
    }
    std::vector<PackWriterEntry> entries;
    auto kvbin = BuildKvbinFiles(program);
    if (options.mLooseKvbin) {
        fs::create_directories(out / "kvbin", ec);
        for (const auto& [name, bytes] : kvbin) {
            if (!WriteBytesToFile((out / "kvbin" / name).string(), bytes)) {
                diags.push_back({(out / "kvbin" / name).string(), 0, "cannot be written"});
                return false;
            }
        }
    } else {
        for (const auto& [name, bytes] : kvbin) {
            PackWriterEntry e;
            e.mName = "kvbin\\" + name;
            e.mData = bytes;
            e.mMethod = 1;
            entries.push_back(e);
        }
    }
    std::vector<std::pair<fs::path, fs::path>> packed;
    for (const fs::path& p : dataFiles) packed.emplace_back(p, src / "files");
    packed.insert(packed.end(), extraFiles.begin(), extraFiles.end());
    for (const auto& [p, base] : packed) {
        PackWriterEntry e;
        e.mName = GameFileName(p, base, true);
        // A kcg image is packed under its ".png" name with the kcg type byte,
        // and the type picks the decoder.
        if (EndsWithNoCase(Relative(p, base).c_str(), ".kcg") != 0) e.mType = FileTypeKcg;
        std::string bytes;
        if (!ReadWhole(p, bytes)) {
            diags.push_back({p.string(), 0, "cannot be read"});
            return false;
        }
        e.mData.assign(bytes.begin(), bytes.end());
        e.mMethod = 1;
        entries.push_back(e);
    }
    // The engine refuses a pack that holds one name twice; names differ only
    // by what the lookup keeps (case is folded, "/" is "\").
    std::set<std::string> names;
    for (const PackWriterEntry& e : entries) {
        if (!names.insert(e.mName).second) {
            diags.push_back({"files/", 0, "two files share the pack name \"" + e.mName + "\""});
            return false;
        }
    }
    if (!entries.empty() && !WritePackFile((out / options.mPackName).string(), entries)) {
        diags.push_back({(out / options.mPackName).string(), 0, "the pack cannot be written"});
        return false;
    }
    // Files that must exist as plain files (movies) go beside the pack.
    for (const fs::path& p : looseFiles) {
        const fs::path to = out / fs::path(Relative(p, src / "loose"));
        fs::create_directories(to.parent_path(), ec);
        if (ec || !fs::copy_file(p, to, fs::copy_options::overwrite_existing, ec) || ec) {
            diags.push_back({Relative(p, src), 0, "cannot be copied into the game folder"});
            return false;
        }
    }
    return true;
}
