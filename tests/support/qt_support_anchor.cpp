// Keeps the Qt test-support library non-empty before any Qt fixture exists.
namespace vexlor::test {
int qtSupportAnchor() {
    return 0;
}
} // namespace vexlor::test
