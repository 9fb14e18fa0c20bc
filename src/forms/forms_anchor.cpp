namespace vexlor::forms {
int anchor() { return 0; }
} // namespace vexlor::forms
