// Keeps the toolkit library non-empty while it has no writers of its own.
namespace tools { void toolkit_anchor() {} }
