"""The integer routines a constant-time check must cover on this machine.

The integer library picks its fast routines (AVX2, BMI2 and ADX) at
start-up from the processor's feature bits. Under valgrind it never does:
the simulated processor reports no ADX, although it runs adcx and adox. So
the checks run the interpreter once per entry below, telling it through
VARNEL_CT_FAST_INTEGERS which routines to use; the fast ones are listed only
when the real processor has them (as the kernel reports its feature bits).
"""


def integer_paths():
    """[(label, VARNEL_CT_FAST_INTEGERS value)], the generic routines first."""
    paths = [("generic integers", "0")]
    try:
        with open("/proc/cpuinfo") as f:
            flags = next((line.split(":", 1)[1].split() for line in f if line.startswith("flags")), [])
    except OSError:
        flags = []
    if {"avx2", "bmi2", "adx"} <= set(flags):
        paths.append(("fast integers", "1"))
    return paths
