// Keeps the platform library non-empty while its backends are added.
namespace tavlin {
int platformLibraryAnchor = 0;
}
