/* Identifies the module file: which host version it was built for. */
#define TENDRILLA_STR2(x) #x
#define TENDRILLA_STR(x) TENDRILLA_STR2(x)
__attribute__((used)) const char zamber_Ivy_build[] = "zamber_Ivy plug-in for host " TENDRILLA_STR(TENDRILLA_HOST_VERSION);
