// Keeps the support library non-empty while fakes are added.
namespace tavlin {
int testSupportAnchor = 0;
}
