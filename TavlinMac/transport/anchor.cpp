// Keeps the transport library non-empty while its sources are added.
namespace tavlin {
int transportLibraryAnchor = 0;
}
