/*
 * Reads, lists and saves user route files, with no state shared between calls. A read checks that
 * the file exists and its size, loads the whole file into memory and hands the bytes to parse.
 * parse trims the text, screens it with XmlTextCheck, parses it, checks the root tag, then fills
 * the routed values starting from the stock values, so each missing or non-finite entry keeps its
 * stock value and is recorded. Saving strips a copy of the tree through routeTreeFrom, writes it
 * to a hidden temporary file and moves it onto a fresh name from nameFor.
 */
#include "plugin/UserRoutes.h"

#include "plugin/NumberText.h"
#include "plugin/PluginProcessor.h"
#include "plugin/XmlTextCheck.h"

#include <string_view>

namespace
{
/** A route file holds one element per parameter under the root; nothing of ours comes near this. */
constexpr int kMaximumRouteTags = 1000;

// The parameters a route never stores; routeTreeFrom removes their children from its copy of the
// tree.
const char* const kUnroutedInTreeOrder[] = { "mix", "output", "throwLevel", "threshold", "autoThresh" };

bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed (std::string_view text)
{
    // Drops a UTF-8 byte order mark, then spaces, tabs, CR and LF at both ends: a BOM followed by
    // "  <PARAMS/>\n" becomes "<PARAMS/>", whose last character must be '>' for isSafe to accept
    // it.
    if (text.size() >= 3 && text.substr (0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix (3);
    while (! text.empty() && isSpace (text.front()))
        text.remove_prefix (1);
    while (! text.empty() && isSpace (text.back()))
        text.remove_suffix (1);
    return text;
}

bool namesAParameter (const juce::String& id)
{
    // Linear search over the parameter ids, used only to report unknown PARAM ids, never to refuse
    // a file.
    for (const auto* known : RoadflareProcessor::kParameterIds)
        if (id == known)
            return true;
    return false;
}
} // namespace

juce::File UserRoutes::defaultFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory)
        .getChildFile ("Velmoor")
        .getChildFile ("Roadflare")
        .getChildFile ("Presets");
}

UserRoutes::Reading UserRoutes::read (const juce::File& file)
{
    Reading reading;

    if (! file.existsAsFile())
    {
        reading.failure = Failure::missing;
        return reading;
    }

    // Checked before loading so an oversized file is never read into memory; parse checks again
    // for callers that pass memory directly.
    if (file.getSize() > kMaximumBytes)
    {
        reading.failure = Failure::tooLarge;
        return reading;
    }

    // The text is read first and parsed without an input source, so the parser never opens
    // another file on the document's behalf.
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
    {
        reading.failure = Failure::unreadable;
        return reading;
    }

    return parse (bytes.getData(), bytes.getSize());
}

UserRoutes::Reading UserRoutes::parse (const void* data, size_t sizeInBytes)
{
    Reading reading;

    if (sizeInBytes > (size_t) kMaximumBytes)
    {
        reading.failure = Failure::tooLarge;
        return reading;
    }

    // A null pointer gives an empty view whatever the size, reported as notXml with "empty".
    const auto text = trimmed ({ static_cast<const char*> (data), data == nullptr ? 0 : sizeInBytes });
    if (text.empty())
    {
        reading.failure = Failure::notXml;
        reading.parseError = "empty";
        return reading;
    }

    if (! XmlTextCheck::isSafe (text, kMaximumRouteTags))
    {
        reading.failure = Failure::unsafe;
        return reading;
    }

    juce::XmlDocument document (juce::String::fromUTF8 (text.data(), (int) text.size()));
    const auto root = document.getDocumentElement();
    if (root == nullptr)
    {
        reading.failure = Failure::notXml;
        reading.parseError = document.getLastParseError();
        return reading;
    }

    // Compared ignoring case, so a root tagged "params" is accepted.
    if (! root->getTagName().equalsIgnoreCase (RoadflareProcessor::kTreeType.toString()))
    {
        reading.failure = Failure::wrongRoot;
        reading.parseError = root->getTagName();
        return reading;
    }

    const auto tree = juce::ValueTree::fromXml (*root);

    // Unknown ids are only collected, each once; they never change the values read.
    for (const auto& child : tree)
        if (child.hasType ("PARAM") && child.hasProperty ("id") && ! namesAParameter (child["id"].toString()))
            reading.unknownIds.addIfNotAlreadyThere (child["id"].toString());

    reading.values = rfStockValues();
    for (auto& [id, value] : reading.values)
    {
        // The first child of any tag with this id wins, so a later duplicate entry is ignored.
        const auto entry = tree.getChildWithProperty ("id", juce::String (id));
        if (! entry.isValid() || ! entry.hasProperty ("value"))
        {
            reading.stockFallbacks.add (id);
            continue;
        }

        if (const auto number = NumberText::parse (entry["value"].toString()))
        {
            value = (float) *number;
            // A value such as "1e40" parses as a double but becomes infinity as a float, so it
            // falls through to the stock value.
            if (std::isfinite (value))
                continue;
        }

        // Not a number, or beyond what a float holds: as if the entry were missing.
        value = 0.0f;
        // Looks the stock value up again because the loop variable was already overwritten; 0
        // stays only if the id is absent from the stock list.
        for (const auto& [stockId, stockValue] : rfStockValues())
            if (stockId == id)
                value = stockValue;
        reading.notNumbers.add (id);
        reading.stockFallbacks.add (id);
    }

    return reading;
}

juce::Array<juce::File> UserRoutes::list (const juce::File& folder)
{
    if (! folder.isDirectory())
        return {};

    auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + kExtension);

    struct ByNameIgnoringCase
    {
        static int compareElements (const juce::File& a, const juce::File& b)
        {
            return a.getFileName().compareIgnoreCase (b.getFileName());
        }
    } order;
    files.sort (order, true);
    return files;
}

juce::String UserRoutes::nameFor (juce::Time time)
{
    return "Route " + time.formatted ("%Y-%m-%d %H.%M.%S");
}

juce::ValueTree UserRoutes::routeTreeFrom (const juce::ValueTree& parameterTree)
{
    auto tree = parameterTree.createCopy();
    tree.removeProperty ("guiScaleUI", nullptr);

    for (const auto* id : kUnroutedInTreeOrder)
    {
        const auto child = tree.getChildWithProperty ("id", juce::String (id));
        if (child.isValid())
            tree.removeChild (child, nullptr);
    }

    return tree;
}

juce::File UserRoutes::save (const juce::ValueTree& parameterTree, const juce::File& folder, juce::Time time)
{
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return {};

    // Passing true makes a taken name get a bracketed number instead of overwriting an existing
    // route.
    const auto target = folder.getNonexistentChildFile (nameFor (time), kExtension, true);
    const auto xml = routeTreeFrom (parameterTree).createXml();
    if (xml == nullptr)
        return {};

    // Written beside the target and moved over it only when complete; the temporary file is
    // deleted by its owner whatever happens.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        // The inner scope closes the stream before the temporary file is moved over the target.
        juce::FileOutputStream stream (temporary.getFile());
        if (! stream.openedOk())
            return {};

        xml->writeTo (stream);
        stream.flush();
        if (stream.getStatus().failed())
            return {};
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return {};

    return target;
}
