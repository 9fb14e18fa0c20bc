namespace vexlor::cli {
int anchor() { return 0; }
} // namespace vexlor::cli
